#include "game/gsi_post.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/telemetry.hpp"
#include "core/token.hpp"
#include "game/event_context.hpp"
#include "game/gsi_merge.hpp"
#include "game/gsi_shared.hpp"
#include "game/highlight_log.hpp"
#include "scout/roster.hpp"
#include "core/clock.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/betting/round_markets.hpp"
#include "streaming/bot/raffle_moments.hpp"
#include "streaming/engine/engine_hooks.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/obs/obs_broadcast.hpp"

namespace qivo::game {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using streaming::config::PlatformId;

std::string dump(const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }
std::string dump_state(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void emit(app::App& app, std::string_view event, std::string payload) { (void)app.shell().emit(event, std::move(payload)); }

void fire(app::App& app, std::string_view trigger, const json& merged) {
    streaming::engine::engine_fire(app, trigger, build_event_context(app, merged));
}

bool token_ok(const GsiShared& gsi, const json& body) {
    const json* presented = json_at(body, {"auth", "token"});
    if (!presented || !presented->is_string()) return false;
    return token_matches(gsi.token, presented->get_ref<const std::string&>());
}

bool low_ammo(const GsiSnapshot& s) {
    return s.ammo_clip_max > 0 && static_cast<__int128>(s.ammo_clip) * 5 <= s.ammo_clip_max;
}

// The spectated player's block never reaches the stored state; a spectated
// teammate is handed to the roster and announced.
void handle_spectating(GsiShared& gsi, app::App& app, json& body) {
    auto steamid = json_text_at(body, {"player", "steamid"});
    auto team = json_text_at(body, {"player", "team"});
    auto name = json_text_at(body, {"player", "name"});
    std::optional<std::string> own_team;
    {
        std::lock_guard lock(gsi.state_mu);
        own_team = json_text_at(gsi.state, {"player", "team"});
    }
    if (team && own_team && *team == *own_team && steamid) {
        scout::roster_note_teammate(app, *steamid, name);
        emit(app, "gsi:teammate", write_json_text(GsiTeammatePayload{*steamid, *team}));
    }
    if (body.is_object()) body.erase("player");
}

void on_round_phase(app::App& app, const GsiSnapshot& after, const json& merged) {
    const std::string& phase = *after.round_phase;
    streaming::obs::emit_and_broadcast(app, "gsi:round", "gsi_round", GsiRoundPayload{phase});
    if (phase == "freezetime") {
        reset_round_highlight(app);
        streaming::engine::detect_reset_round(app);
        streaming::bot::clear_round_raffle_moments(app);
        streaming::alerts::bump_clip_round(app);
        streaming::betting::open_round_markets(app, json_int_at(merged, {"map", "round"}),
                                               json_text_at(merged, {"map", "phase"}) == "live");
    } else if (phase == "live") {
        streaming::betting::lock_round_markets(app);
    } else if (phase == "over") {
        auto own_team = json_text_at(merged, {"player", "team"});
        auto win_team = json_text_at(merged, {"round", "win_team"});
        if (!own_team || !win_team) return;
        const bool won = *own_team == *win_team;
        fire(app, won ? "round_win" : "round_loss", merged);
        streaming::betting::settle_round_markets(app, won);
        const std::int64_t ct = json_int_at(merged, {"map", "team_ct", "score"});
        const std::int64_t t = json_int_at(merged, {"map", "team_t", "score"});
        const bool is_ct = *own_team == "CT";
        streaming::engine::detect_round_end(app, won, is_ct ? ct : t, is_ct ? t : ct, merged);
    }
}

}  // namespace

unsigned handle_gsi_post(GsiShared& gsi, app::App& app, json body) {
    // Token: anything else is dropped untouched.
    if (!token_ok(gsi, body)) return 403;

    // Streaming clock.
    auto streaming = app.states().get<streaming::engine::StreamingState>();
    if (streaming) streaming->last_gsi_post.store(static_cast<std::uint64_t>(unix_now_secs(app.clock())));

    // Spectating.
    if (is_spectating(body)) handle_spectating(gsi, app, body);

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
            streaming::obs::emit_and_broadcast(app, "gsi:connection", "gsi_connection",
                                               GsiConnectionPayload{"connected", gsi.port.load()});
        }
    }
    // Merge. Everything below reads only before, after and merged: the
    // blocks of the merged state that the hooks read, not a copy of all of
    // it. The whole state is written as text once, while it is at hand, and
    // only when a page of the program's or an overlay page will get it.
    const bool state_heard =
        app.shell().event_heard("gsi:state") || streaming::obs::obs_hub_listening(app) != nullptr;
    GsiSnapshot before, after;
    json merged;
    std::string state_text;
    {
        std::lock_guard lock(gsi.state_mu);
        before = gsi_snapshot(gsi.state);
        merge_json_deep(gsi.state, std::move(body));
        after = gsi_snapshot(gsi.state);
        merged = gsi_hook_view(gsi.state);
        if (state_heard) state_text = dump_state(gsi.state);
    }

    if (state_heard) streaming::obs::emit_and_broadcast_text(app, "gsi:state", "gsi_state", std::move(state_text));
    app::remember_own_steam_id(app, json_text_at(merged, {"provider", "steamid"}));
    scout::roster_on_gsi_state(app, json_text_at(merged, {"provider", "steamid"}),
                               json_text_at(merged, {"player", "team"}), json_text_at(merged, {"map", "mode"}),
                               json_text_at(merged, {"map", "name"}));
    streaming::engine::detect_note_health(app, before.health, after.health, before.round_phase);

    // Death for betting.
    if (before.round_phase == "live" && before.health > 0 && after.health == 0)
        streaming::betting::mark_round_death(app);

    // Effects pause flags.
    {
        const auto mode = json_text_at(merged, {"map", "mode"});
        const bool ranked = mode == "competitive" || mode == "premier";
        const bool hurt = streaming::engine::detect_was_hurt(app);
        const bool tense = after.round_phase == "live" && after.health > 0 &&
                           (after.bomb == "planted" || (hurt && after.health < 41));
        if (streaming) {
            const bool old_ranked = streaming->ranked.exchange(ranked);
            const bool old_tense = streaming->tense.exchange(tense);
            if (old_ranked != ranked || old_tense != tense) streaming::engine::publish_effects_status(app);
        }
    }

    // Round phase.
    if (after.round_phase && after.round_phase != before.round_phase) on_round_phase(app, after, merged);

    // The match turns live during freeze time.
    if (after.round_phase == "freezetime" && after.map_phase == "live" && before.map_phase != "live")
        streaming::betting::open_round_markets(app, json_int_at(merged, {"map", "round"}), true);

    // Bomb.
    if (after.bomb && after.bomb != before.bomb) {
        streaming::obs::emit_and_broadcast(app, "gsi:bomb", "gsi_bomb", GsiBombPayload{*after.bomb});
        if (*after.bomb == "planted")
            fire(app, "bomb_planted", merged);
        else if (*after.bomb == "defused")
            fire(app, "bomb_defused", merged);
    }

    // Death.
    if (before.health > 0 && after.health == 0 && after.round_phase == "live") {
        emit(app, "gsi:death", "{}");
        fire(app, "death", merged);
        streaming::alerts::flush_pending_clips(app);
    }

    // MVP.
    if (after.mvps > before.mvps) {
        ordered_json mvp;
        mvp["mvps"] = after.mvps;
        emit(app, "gsi:mvp", dump(mvp));
        fire(app, "mvp", merged);
    }

    // Kills.
    if (after.round_kills > before.round_kills) {
        streaming::obs::emit_and_broadcast(
            app, "gsi:kill", "gsi_kill",
            GsiKillPayload{after.round_kills, after.round_killhs > before.round_killhs});
        highlight_on_round_kills(app, after.round_kills, merged);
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
    if (after.round_phase == "over") {
        streaming::bot::run_round_raffle_moments(app);
        streaming::alerts::fire_pending_clip(app, PlatformId::Twitch, std::nullopt, true);
        streaming::alerts::fire_pending_clip(app, PlatformId::Kick, std::nullopt, true);
    }
    return 200;
}

}  // namespace qivo::game
