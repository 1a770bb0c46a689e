/*
 * Connects game posts to the roster, the streaming features, the overlay, the highlight log and
 * match recording by filling one GameHooks object with small adapter functions. A post arrives as
 * a GsiPost, and each adapter picks what it needs from the merged state, the body or the values
 * before and after the post, then calls the feature. Apart from the lambda that owns the match
 * tracker, the adapters keep nothing between posts and reach shared state through the application
 * at each call. The route groups are separate from this: they are deferred builders, one per hub.
 */
#include "program/game_wiring.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "game/event_context.hpp"
#include "game/gsi_hooks.hpp"
#include "game/gsi_merge.hpp"
#include "game/highlight_log.hpp"
#include "lens/lens_hub.hpp"
#include "scout/roster.hpp"
#include "stats/match_tracker.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/betting/round_markets.hpp"
#include "streaming/bot/raffle_moments.hpp"
#include "streaming/engine/engine_hooks.hpp"
#include "streaming/trigger_engine.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/deck_routes.hpp"
#include "streaming/engine/obs_hub.hpp"

namespace qivo::program {

namespace {

using game::GsiPost;
using game::json_int_at;
using game::json_text_at;
using nlohmann::json;
using streaming::config::PlatformId;

// The trigger engine fires `trigger` with the context of the merged state.
void fire(app::App& app, std::string_view trigger, const json& merged) {
    // The context is built anew for each trigger from the state passed in, so two triggers of one
    // post do not share a context object.
    streaming::engine::engine_fire(app, trigger, game::build_event_context(app, merged));
}

// The roster.

void roster_teammate(app::App& app, const std::string& steamid, const std::optional<std::string>& name) {
    scout::roster_note_teammate(app, steamid, name);
}


void roster_state(app::App& app, const GsiPost& post) {
    auto account = json_text_at(post.merged, {"provider", "steamid"});
    // The player block names the user only while it is the account's own.
    std::optional<std::string> self_name;
    // The account is tested first because two absent ids would compare equal. With
    // provider.steamid A and player.steamid B, as when watching another player, self_name stays
    // empty. The comparison must also come before the account is moved into the call below.
    if (account && json_text_at(post.merged, {"player", "steamid"}) == account)
        self_name = json_text_at(post.merged, {"player", "name"});
    scout::roster_on_gsi_state(app, std::move(account), json_text_at(post.merged, {"player", "team"}),
                               json_text_at(post.merged, {"map", "mode"}), json_text_at(post.merged, {"map", "name"}),
                               std::move(self_name));
}

// Listens for an event context being built and fills in the two enemy averages in place, so the
// triggers that use the context can carry them.
void roster_enemy_averages(app::App& app, game::EventContext& context) {
    context.enemyAvgRank = scout::roster_enemy_avg_rating(app);
    context.enemyFaceitElo = scout::roster_enemy_avg_faceit_elo(app);
}

// The streaming features.

void streaming_clock(app::App& app) {
    // Stamps the time in whole seconds. Without a registered streaming state the post simply
    // leaves no stamp.
    if (auto streaming = app.states().get<streaming::engine::StreamingState>())
        streaming->last_gsi_post.store(static_cast<std::uint64_t>(unix_now_secs(app.clock())));
}

// Hands over the round phase from before the post, so a health change that arrives together with a
// phase change is judged by the phase it happened in.
void engine_note_health(app::App& app, const GsiPost& post) {
    streaming::engine::detect_note_health(app, post.before.health, post.after.health, post.before.round_phase);
}

// Death for betting: the player fell in a live round, whatever phase came after.
void betting_death(app::App& app, const GsiPost& post) {
    // Needing health above zero before and exactly zero after marks a death once: 35 to 0 counts,
    // and the following post with 0 to 0 does not. A post that takes health from 12 to 0 and the
    // phase from live to over still counts, since only the earlier phase is read.
    if (post.before.round_phase == "live" && post.before.health > 0 && post.after.health == 0)
        streaming::betting::mark_round_death(app);
}

// The effects pause flags; a change of either publishes the effects status.
void effects_flags(app::App& app, const GsiPost& post) {
    // A missing mode compares unequal to both names, so ranked is then false.
    const auto mode = json_text_at(post.merged, {"map", "mode"});
    const bool ranked = mode == "competitive" || mode == "premier";
    const bool hurt = streaming::engine::detect_was_hurt(app);
    const auto& after = post.after;
    // Tense needs a live round and a living player. With the bomb planted any health above zero
    // will do; otherwise the player must have been hurt and have 1 to 40 health, so 40 is tense
    // and 41 is not.
    const bool tense =
        after.round_phase == "live" && after.health > 0 && (after.bomb == "planted" || (hurt && after.health < 41));
    if (auto streaming = app.states().get<streaming::engine::StreamingState>()) {
        // Each exchange stores the new value and returns the old one in a single atomic step. Both
        // flags are stored before the comparison, so the published status never goes out with only
        // one of them updated, and an unchanged pair publishes nothing.
        const bool old_ranked = streaming->ranked.exchange(ranked);
        const bool old_tense = streaming->tense.exchange(tense);
        if (old_ranked != ranked || old_tense != tense) streaming::engine::publish_effects_status(app);
    }
}

// What is left from the last round is cleared before the new markets open. Those markets are
// locked by streaming_round_live and settled by streaming_round_end.
void streaming_round_start(app::App& app, const GsiPost& post) {
    streaming::engine::detect_reset_round(app);
    streaming::bot::clear_round_raffle_moments(app);
    streaming::alerts::bump_clip_round(app);
    // The last argument is true only while map.phase is live, so a warmup round passes false.
    // streaming_match_start passes true without looking at the phase.
    streaming::betting::open_round_markets(app, json_int_at(post.merged, {"map", "round"}),
                                           json_text_at(post.merged, {"map", "phase"}) == "live");
}

void streaming_round_live(app::App& app, const GsiPost&) { streaming::betting::lock_round_markets(app); }

void streaming_round_end(app::App& app, const game::RoundEnd& end, const GsiPost& post) {
    // Exactly one of the two triggers fires for each round end. The same end.won then settles the
    // markets, so trigger and bets cannot disagree about the result.
    fire(app, end.won ? "round_win" : "round_loss", post.merged);
    streaming::betting::settle_round_markets(app, end.won);
    streaming::engine::fire_round_end_moments(app, end.won, end.own_score, end.enemy_score, post.merged);
}

void streaming_match_start(app::App& app, const GsiPost& post) {
    streaming::betting::open_round_markets(app, json_int_at(post.merged, {"map", "round"}), true);
}

// Expects a post whose bomb state after the merge holds a value, since it is dereferenced without
// a test. Values other than planted and defused, such as exploded, fire nothing.
void engine_bomb(app::App& app, const GsiPost& post) {
    if (*post.after.bomb == "planted")
        fire(app, "bomb_planted", post.merged);
    else if (*post.after.bomb == "defused")
        fire(app, "bomb_defused", post.merged);
}

// The death trigger fires first and the waiting clips are flushed after it, so whatever the
// trigger adds to them is there in time for the flush.
void streaming_death(app::App& app, const GsiPost& post) {
    fire(app, "death", post.merged);
    streaming::alerts::flush_pending_clips(app);
}

void engine_mvp(app::App& app, const GsiPost& post) { fire(app, "mvp", post.merged); }

// The raffle moments of the round run before the clips. Twitch and Kick are then called separately
// with the same arguments, and neither call looks at the other's result.
void streaming_round_over(app::App& app, const GsiPost&) {
    streaming::bot::run_round_raffle_moments(app);
    streaming::alerts::fire_pending_clip(app, PlatformId::Twitch, std::nullopt, true);
    streaming::alerts::fire_pending_clip(app, PlatformId::Kick, std::nullopt, true);
}

// The caller already has a finished context, so this goes straight to the engine; going through
// fire would build a second one from the merged state.
void engine_multi_kill(app::App& app, std::string_view trigger, const game::EventContext& context) {
    streaming::engine::engine_fire(app, trigger, context);
}

// The overlay pages of the OBS hub.

bool overlay_listening(app::App& app) { return streaming::obs::obs_hub_listening(app) != nullptr; }

void overlay_emit_text(app::App& app, std::string_view event, std::string_view type, std::string payload_json) {
    streaming::obs::emit_and_broadcast_text(app, event, type, std::move(payload_json));
}

// The build callback is passed on only when a hub is listening, so no payload is put together when
// there is nobody to send it to.
void overlay_send_built(app::App& app, std::string_view type, FunctionRef<void(json&)> build) {
    if (auto hub = streaming::obs::obs_hub_listening(app)) streaming::obs::obs_hub_broadcast_built(*hub, type, build);
}

// The highlight log.

void highlight_round_start(app::App& app, const GsiPost&) { game::reset_round_highlight(app); }

void highlight_kill(app::App& app, const GsiPost& post) {
    game::highlight_on_round_kills(app, post.after.round_kills, post.merged);
}

}  // namespace

void wire_game(app::App& app, std::shared_ptr<stats::MatchTracker> tracker) {
    // Hooks that are already registered stay as they are, and a tracker passed to this later call
    // is dropped with the argument.
    if (app.states().has<game::GameHooks>()) return;
    auto hooks = std::make_shared<game::GameHooks>();
    auto& post = hooks->post;
    post.accepted = {streaming_clock};
    post.teammate = {roster_teammate};
    // The order matters: engine_note_health takes in the health change before effects_flags asks
    // whether the player was hurt, so damage in this very post can already make the round tense.
    post.after_merge = {roster_state, engine_note_health, betting_death, effects_flags};
    // The match recorded from the posts, after the roster has seen the post.
    if (tracker)
        post.after_merge.push_back(
            [tracker = std::move(tracker)](app::App& app, const GsiPost& post) {
                // The state comes from the merged document but the round winner from the post's
                // own body, so a winner kept in the merged state from an earlier post is not read
                // again.
                tracker->follow(app, post.merged, game::post_round_winner(post.body));
            });
    post.round_start = {highlight_round_start, streaming_round_start};
    post.round_live = {streaming_round_live};
    post.round_end = {streaming_round_end};
    post.match_start = {streaming_match_start};
    post.bomb = {engine_bomb};
    post.death = {streaming_death};
    post.mvp = {engine_mvp};
    post.kill = {highlight_kill};
    post.round_over = {streaming_round_over};
    hooks->overlay = {overlay_listening, overlay_emit_text, overlay_send_built};
    hooks->event_context = {roster_enemy_averages};
    hooks->multi_kill = {engine_multi_kill};
    // The object is registered last, when every list is filled, so nobody who looks it up finds a
    // partly wired table.
    app.states().put(std::move(hooks));
}

// Each entry builds its router only when it is called. It shares ownership of its hub, which may
// be null, but holds the application by reference, so the application must outlive the returned
// list. The captured hub is never moved out, so calling an entry again gives another router over
// the same hub.
std::vector<std::function<game::Router()>> local_route_groups(app::App& app, LocalHubs hubs) {
    return {
        [&app, hub = std::move(hubs.obs)] { return streaming::obs::obs_hub_router(app, hub); },
        [&app, hub = std::move(hubs.deck)] { return streaming::hub::deck_hub_router(app, hub); },
        [&app, hub = std::move(hubs.lens)] { return lens::lens_routes(app, hub); },
    };
}

}  // namespace qivo::program
