#include "game/gsi_post.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/telemetry.hpp"
#include "core/token.hpp"
#include "game/gsi_hooks.hpp"
#include "game/gsi_merge.hpp"
#include "game/gsi_shared.hpp"

namespace qivo::game {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string dump(const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }
std::string dump_state(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void emit(app::App& app, std::string_view event, std::string payload) { emit_game_event(app, event, std::move(payload)); }

bool token_ok(const GsiShared& gsi, const FlatJson& body) {
    const auto presented = body.text_at({"auth", "token"});
    return presented && token_matches(gsi.token, *presented);
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

bool low_ammo(const GsiSnapshot& s) {
    return s.ammo_clip_max > 0 && static_cast<__int128>(s.ammo_clip) * 5 <= s.ammo_clip_max;
}

// The spectated player's block never reaches the stored state (the merge
// leaves it out); a spectated teammate is handed to the listeners and
// announced.
void handle_spectating(GsiShared& gsi, app::App& app, const GameHooks& hooks, const FlatJson& body) {
    auto steamid = owned(body.text_at({"player", "steamid"}));
    auto team = owned(body.text_at({"player", "team"}));
    auto name = owned(body.text_at({"player", "name"}));
    std::optional<std::string> own_team;
    {
        std::lock_guard lock(gsi.state_mu);
        own_team = json_text_at(*gsi.state, {"player", "team"});
    }
    if (team && own_team && *team == *own_team && steamid) {
        run_hooks(hooks.post.teammate, app, *steamid, name);
        emit(app, "gsi:teammate", write_json_text(GsiTeammatePayload{*steamid, *team}));
    }
}

void on_round_phase(app::App& app, const GameHooks& hooks, const GsiPost& post) {
    const std::string& phase = *post.after.round_phase;
    announce(app, hooks, "gsi:round", "gsi_round", GsiRoundPayload{phase});
    if (phase == "freezetime") {
        run_hooks(hooks.post.round_start, app, post);
    } else if (phase == "live") {
        run_hooks(hooks.post.round_live, app, post);
    } else if (phase == "over") {
        auto own_team = json_text_at(post.merged, {"player", "team"});
        // Only this post's own winner: the state keeps the last round's.
        auto win_team = post_round_winner(post.body);
        if (!own_team || !win_team) return;
        const std::int64_t ct = json_int_at(post.merged, {"map", "team_ct", "score"});
        const std::int64_t t = json_int_at(post.merged, {"map", "team_t", "score"});
        const bool is_ct = *own_team == "CT";
        run_hooks(hooks.post.round_end, app, RoundEnd{*own_team == *win_team, is_ct ? ct : t, is_ct ? t : ct}, post);
    }
}

}  // namespace

std::optional<std::string> post_round_winner(const FlatJson& body) { return owned(body.text_at({"round", "win_team"})); }

unsigned handle_gsi_post(GsiShared& gsi, app::App& app, const FlatJson& body) {
    // Token: anything else is dropped untouched.
    if (!token_ok(gsi, body)) return 403;

    const auto hooks_held = game_hooks(app);
    const GameHooks& hooks = *hooks_held;
    run_hooks(hooks.post.accepted, app);

    // Spectating.
    const bool spectating = is_spectating(body);
    if (spectating) handle_spectating(gsi, app, hooks, body);

    // Last post.
    {
        std::lock_guard lock(gsi.last_post_mu);
        gsi.last_post = app.clock().now();
    }
    // Connected; the event goes out while the lock is held.
    {
        std::lock_guard lock(gsi.connected_mu);
        if (!gsi.connected) {
            gsi.connected = true;
            announce(app, hooks, "gsi:connection", "gsi_connection", GsiConnectionPayload{"connected", gsi.port.load()});
        }
    }
    // Merge. Everything below reads only before, after and merged: the
    // blocks of the merged state that the hooks read, not a copy of all of
    // it. The whole state is written as text once, while it is at hand, and
    // only when a page of the program's or an overlay page will get it.
    const bool state_heard = app.shell().event_heard("gsi:state") || overlay_listening(app, hooks);
    GsiSnapshot before, after;
    // The last post's view on this thread, written over (a post is never
    // handled inside another's hooks).
    thread_local json merged;
    std::string state_text;
    {
        std::lock_guard lock(gsi.state_mu);
        before = gsi_snapshot(*gsi.state);
        merge_json_deep(*gsi.state, body, spectating ? "player" : "");
        after = gsi_snapshot(*gsi.state);
        gsi_hook_view(*gsi.state, merged);
        if (state_heard) state_text = dump_state(*gsi.state);
    }

    if (state_heard) announce_text(app, hooks, "gsi:state", "gsi_state", std::move(state_text));
    app::remember_own_steam_id(app, json_text_at(merged, {"provider", "steamid"}));
    const GsiPost post{before, after, merged, body};
    run_hooks(hooks.post.after_merge, app, post);

    // Round phase.
    if (after.round_phase && after.round_phase != before.round_phase) on_round_phase(app, hooks, post);

    // The match turns live during freeze time.
    if (after.round_phase == "freezetime" && after.map_phase == "live" && before.map_phase != "live")
        run_hooks(hooks.post.match_start, app, post);

    // Bomb.
    if (after.bomb && after.bomb != before.bomb) {
        announce(app, hooks, "gsi:bomb", "gsi_bomb", GsiBombPayload{*after.bomb});
        run_hooks(hooks.post.bomb, app, post);
    }

    // Death.
    if (before.health > 0 && after.health == 0 && after.round_phase == "live") {
        emit(app, "gsi:death", "{}");
        run_hooks(hooks.post.death, app, post);
    }

    // MVP.
    if (after.mvps > before.mvps) {
        ordered_json mvp;
        mvp["mvps"] = after.mvps;
        emit(app, "gsi:mvp", dump(mvp));
        run_hooks(hooks.post.mvp, app, post);
    }

    // Kills.
    if (after.round_kills > before.round_kills) {
        announce(app, hooks, "gsi:kill", "gsi_kill",
                 GsiKillPayload{after.round_kills, after.round_killhs > before.round_killhs});
        run_hooks(hooks.post.kill, app, post);
    }

    // Weapon.
    if (after.weapon_name && (after.weapon_name != before.weapon_name || after.weapon_state != before.weapon_state ||
                              low_ammo(after) != low_ammo(before))) {
        GsiWeaponPayload w;
        w.name = *after.weapon_name;
        w.type = after.weapon_type.value_or("");
        w.isScoped = w.type == "SniperRifle" && after.weapon_state == "active";
        w.isReloading = after.weapon_state == "reloading";
        w.ammoClip = after.ammo_clip;
        w.ammoClipMax = after.ammo_clip_max;
        w.lowAmmo = low_ammo(after);
        emit(app, "gsi:weapon", write_json_text(w));
    }

    // Round over, on every such post.
    if (after.round_phase == "over") run_hooks(hooks.post.round_over, app, post);
    return 200;
}

unsigned handle_gsi_post(GsiShared& gsi, app::App& app, const json& body) {
    const std::string text = dump_state(body);
    auto flat = parse_json_flat(text);
    return flat ? handle_gsi_post(gsi, app, *flat) : 400;
}

}  // namespace qivo::game
