/*
 * Decides whether a GIF may play, resolves a pick to a medium and broadcasts the play event. Plays
 * of every kind end in play_giphy_media, which checks the panic switch and the switches that apply
 * to the source's class. Game and manual triggers first stamp a cooldown, then resolve their pick:
 * a collection at once, other kinds through a search whose callback does the play later. Cooldown
 * stamps and last picks live in StreamingState, each behind its own lock. The tests skip the
 * cooldowns.
 */
#include "streaming/alerts/giphy_fire.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/alerts/giphy_search.hpp"
#include "streaming/config/rule_conditions.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/obs_broadcast.hpp"

namespace qivo::streaming::alerts {

namespace {

using engine::StreamingState;

// The switches a play obeys, read from the cached configuration.
struct PlaySwitches {
    bool giphy_enabled = false;
    bool automation_enabled = false;
    bool pause_in_ranked = false;
    bool pause_in_tense = false;
};

PlaySwitches switches_of(const config::StreamingConfig& c) {
    return {c.giphy.enabled, c.automation_enabled, c.effects.pause_in_ranked, c.effects.pause_in_tense};
}

PlaySwitches read_switches(app::App& app, StreamingState& state) {
    {
        // The lock ends with this block because engine_effective_config below fills the same
        // cache; calling it with the mutex held could deadlock. Only four flags are copied out, so
        // the configuration itself is not used after the unlock.
        std::lock_guard lock(state.config_cache.mu);
        if (state.config_cache.value) return switches_of(*state.config_cache.value);
    }
    return switches_of(engine::engine_effective_config(app));  // fills the cache
}

// The panic switch stops every class, tests included. Beyond that a test needs nothing, a manual
// play needs GIPHY on, and an automatic one also needs automation on and no active pause. In a
// ranked match with pause_in_ranked set, a manual trigger still plays while a game trigger does
// not.
bool allowed(const PlaySwitches& s, const StreamingState& state, GiphySourceClass cls) {
    if (state.effects_panic.load()) return false;
    switch (cls) {
        case GiphySourceClass::test:
            return true;
        case GiphySourceClass::manual:
            return s.giphy_enabled;
        case GiphySourceClass::automatic:
            return s.giphy_enabled && s.automation_enabled && !(s.pause_in_ranked && state.ranked.load()) &&
                   !(s.pause_in_tense && state.tense.load());
    }
    // Reached only with a value outside the enumeration, which is refused.
    return false;
}

// Rounds down, so 9.9 seconds count as 9; a `then` that is not before `now` gives 0, not a
// negative number.
std::int64_t whole_secs_since(Clock::Instant then, Clock::Instant now) {
    return now <= then ? 0 : std::chrono::floor<std::chrono::seconds>(now - then).count();
}

// Stamps `key` with `now` unless its last stamp is fewer than `cooldown`
// whole seconds ago; whether it was stamped.
bool take_trigger_cooldown(StreamingState& state, const std::string& key, std::uint32_t cooldown,
                           Clock::Instant now) {
    // The check and the stamp share one lock, so two firings at the same moment cannot both pass.
    std::lock_guard lock(state.giphy_command_cooldowns.mu);
    auto& map = state.giphy_command_cooldowns.value;
    // With a cooldown of 10, a stamp 9.9 seconds old counts as 9 and is refused, while one exactly
    // 10 seconds old passes. A cooldown of 0 lets every firing through, and so does a key with no
    // stamp yet. A refusal leaves the old stamp alone, so repeated attempts do not prolong the
    // wait.
    if (auto it = map.find(key); it != map.end() && whole_secs_since(it->second, now) < cooldown) return false;
    map[key] = now;
    return true;
}

void play_resolved(app::App& app, std::string_view id, const ResolvedGiphyMedia& media, const GiphyVisual& visual,
                   const GiphySource& source) {
    (void)play_giphy_media(app, {id, media.url, media.media_type, visual}, source);
}

}  // namespace

bool play_giphy_media(app::App& app, const GiphyPlayRequest& play, const GiphySource& source) {
    auto state = app.states().get<StreamingState>();
    // The switches are read at the moment of the play, not when the trigger fired, so a panic or
    // pause that begins during a search still stops the GIF.
    if (!state || !allowed(read_switches(app, *state), *state, source.cls)) return false;
    const GiphyVisual& v = play.visual;
    // The counter gives each play its own nonce, so the same GIF played twice can be told apart:
    // "gif-7", then "gif-8".
    GiphyPlayEvent event{
        .nonce = "gif-" + std::to_string(giphy_play_counter().fetch_add(1)),
        .command_id = std::string(play.command_id),
        .media_url = std::string(play.media_url),
        .media_type = play.media_type,
        .duration_ms = giphy_duration_ms(v.duration_ms),
        .placement = v.placement,
        .size_pct = v.size_pct,
        .opacity = v.opacity,
        .filters = v.filters,
        .sound = v.sound,
        .source_user = source.user,
        .source_kind = source.kind,
        .source_command = source.command,
    };
    obs::emit_and_broadcast(app, kGiphyPlayEvent, kGiphyPlayMessage, event);
    // True means that the event was sent out, not that an overlay page was there to show it.
    return true;
}

// `id` labels the play and is also the key under which a collection's last pick is remembered.
// Nothing is returned: a failed search, an empty result or a refused play ends the firing quietly.
void fire_giphy_trigger(app::App& app, const GiphyConfig& giphy, std::string_view id, const GiphyPick& pick,
                        const GiphyVisual& visual, const GiphySource& source) {
    if (pick.kind != GiphyPickKind::collection) {
        // The search waits on the proxy on the runtime; the firing plays
        // what it finds there.
        resolve_giphy_search_pick_async(
            app, {giphy.api_key, giphy.global_banned_terms}, pick, std::nullopt,
            [&app, id = std::string(id), visual, source](GiphyOutcome<ResolvedGiphyMedia> media) {
                if (media && *media) play_resolved(app, id, **media, visual, source);
            });
        // The search path ends here and neither reads nor updates the last pick; that memory
        // serves collections only.
        return;
    }
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    const std::string key(id);
    // The medium this id got last time, handed to the resolver as the one to avoid; it stays empty
    // on the first firing.
    std::optional<std::string> avoid;
    {
        // Held just for the lookup, so the lock is not kept while the pick is resolved; the new
        // pick is stored under a second, equally short lock.
        std::lock_guard lock(state->giphy_last_pick.mu);
        if (auto it = state->giphy_last_pick.value.find(key); it != state->giphy_last_pick.value.end())
            avoid = it->second;
    }
    auto media = resolve_giphy_pick(app.clock(), giphy, pick, std::nullopt, avoid);
    if (!media || !*media) return;
    {
        std::lock_guard lock(state->giphy_last_pick.mu);
        // Stored before the play, so a pick counts as the last one even when the switches then
        // refuse it.
        state->giphy_last_pick.value[key] = (*media)->id;
    }
    play_resolved(app, id, **media, visual, source);
}

void fire_giphy_cs2_triggers(app::App& app, config::TriggerEvent event, const game::EventContext& context,
                             const GiphyConfig& giphy) {
    if (!giphy.enabled || giphy.cs2_triggers.empty()) return;
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    // One instant serves the whole loop, so all triggers of this event are measured against the
    // same time.
    const Clock::Instant now = app.clock().now();
    for (const GiphyCs2Trigger& trigger : giphy.cs2_triggers) {
        if (!trigger.enabled || trigger.event != event) continue;
        // A condition with a blank field or value counts as met, and a trigger without conditions
        // fires on its event alone.
        const bool holds = std::all_of(trigger.conditions.begin(), trigger.conditions.end(), [&](const auto& c) {
            return trim_ws(c.field).empty() || trim_ws(c.value).empty() || config::eval_rule_condition(c, context);
        });
        // The cooldown comes second, so a trigger whose conditions fail does not use it up. Once
        // taken, the stamp stays even if no GIF is found. The "cs2:" prefix keeps the key apart
        // from a manual trigger with the same id, which uses "manual:".
        if (!holds || !take_trigger_cooldown(*state, "cs2:" + trigger.id, trigger.cooldown_seconds, now)) continue;
        fire_giphy_trigger(app, giphy, trigger.id, trigger.pick, trigger.visual,
                           {GiphySourceClass::automatic, "CS2", "cs2", ""});
    }
}

// False means an id that is unknown or disabled, a cooldown still running, or no streaming state.
// True says that the trigger was fired; the play itself can still be refused by the switches or
// find no GIF.
bool fire_giphy_manual_trigger(app::App& app, std::string_view id) {
    auto state = app.states().get<StreamingState>();
    if (!state) return false;
    // A local copy that has to live to the end of the function, since `triggers` and `it` refer
    // into it.
    const config::StreamingConfig cfg = engine::engine_effective_config(app);
    const auto& triggers = cfg.giphy.manual_triggers;
    auto it = std::find_if(triggers.begin(), triggers.end(), [&](const auto& t) { return t.enabled && t.id == id; });
    if (it == triggers.end()) return false;
    if (!take_trigger_cooldown(*state, "manual:" + it->id, it->cooldown_seconds, app.clock().now())) return false;
    fire_giphy_trigger(app, cfg.giphy, it->id, it->pick, it->visual, {GiphySourceClass::manual, "Manual", "manual", ""});
    return true;
}

// A fixed pick, so the overlay test does not depend on which commands or triggers the user has set
// up; the API key and the banned terms still come from the settings.
GiphyPick giphy_obs_test_pick() {
    GiphyPick pick;
    pick.kind = GiphyPickKind::term_pool;
    pick.terms = {"dog", "puppy", "happy dog", "corgi", "golden retriever"};
    pick.rating_cap = GiphyRating::pg;
    pick.top_n = 25;
    return pick;
}

// Starts from the default look and replaces size, filters, sound and duration; placement and
// opacity stay as the default has them.
GiphyVisual giphy_obs_test_visual() {
    GiphyVisual visual = giphy_visual_default();
    visual.size_pct = 60;
    visual.filters = GiphyFilters{.grayscale = false,
                                  .blur = 0,
                                  .hue_rotate = 0,
                                  .invert = false,
                                  .rounded = 12,
                                  .border_glow = true,
                                  .glow_bright = 1,
                                  .glow_color = "#22d3ee"};
    visual.sound = GiphySound{.enabled = false, .volume = 50};
    visual.duration_ms = 4000;
    return visual;
}

namespace {

// What the window is told of the OBS test once its search has answered.
engine::ActionResult giphy_obs_test_result(app::App& app, const GiphyOutcome<ResolvedGiphyMedia>& media) {
    // The result starts as a failure, and each early return below only adds its sentence; `ok`
    // turns true once every check has passed.
    engine::ActionResult result{.kind = std::string(kGiphyObsTestKind), .platform = "obs", .ok = false,
                                .detail = std::nullopt, .event = std::nullopt};
    // Two levels to tell apart: no outer value means the search failed, an empty inner one means
    // it worked but found nothing.
    if (!media) {
        result.detail = media.error().rate_limited
                            ? "The GIF service is limiting searches right now, so no test GIF was found: try the "
                              "test again in a minute."
                            : "The GIF service could not be reached, so no test GIF was found: check the internet "
                              "connection (and the proxy under Settings), then try again.";
        return result;
    }
    if (!*media) {
        result.detail = "The GIF service found no test GIF this time: try the test again.";
        return result;
    }
    // Of the switches, only the panic switch can stop a play of the test class, which is why a
    // refusal is explained by that one.
    if (!play_giphy_media(app, {"obs-test", (*media)->url, (*media)->media_type, giphy_obs_test_visual()},
                          {GiphySourceClass::test, "Qivo", "test", ""})) {
        result.detail = "The effects panic switch is on, so nothing plays on the overlay: switch it off under "
                        "Streaming \u203a Activity \u203a Effects.";
        return result;
    }
    // The play event has already gone out at this point; this check and the next only decide what
    // the user is told about whether it can be seen.
    auto hub = obs::obs_hub_listening(app);
    if (!hub) {
        result.detail = "A test GIF was found, but no overlay page is connected to show it: add the overlay's "
                        "address as a Browser source in OBS (or tick scenes for the HUD), then try again.";
        return result;
    }
    if (!hub->giphy_on_obs.load()) {
        result.detail = "A test GIF was found, but \u201cShow GIF alerts on the overlay\u201d is off: tick it "
                        "under OBS \u203a Overlay in OBS, then try again.";
        return result;
    }
    result.ok = true;
    result.detail = "A test GIF is on the overlay now.";
    return result;
}

}  // namespace

void fire_giphy_obs_test(app::App& app) {
    const config::StreamingConfig cfg = engine::engine_effective_config(app);
    // The search goes out on the runtime; its outcome is told to the window
    // as a "gif" result of the overlay when it is known.
    resolve_giphy_search_pick_async(app, {cfg.giphy.api_key, cfg.giphy.global_banned_terms}, giphy_obs_test_pick(),
                                    std::nullopt, [&app](GiphyOutcome<ResolvedGiphyMedia> media) {
                                        // The callback runs after this function has returned and
                                        // holds `app` by reference, so the app has to outlive the
                                        // search.
                                        engine::emit_action_result(app, giphy_obs_test_result(app, media));
                                    });
}

Status giphy_test_media(app::App& app, std::string_view url, GiphyMediaType media_type,
                        const std::optional<GiphyVisual>& visual) {
    const std::string_view trimmed = trim_ws(url);
    // A blank address gets the same "no_result" text as a search that finds nothing.
    if (trimmed.empty()) return std::unexpected(std::string("no_result"));
    const GiphyVisual look = visual ? *visual : giphy_test_visual();
    (void)play_giphy_media(app, {"library_preview", trimmed, media_type, look}, {GiphySourceClass::test, "You", "test", ""});
    // Success means that there was an address to play; a play refused by the panic switch also
    // ends here.
    return {};
}

std::string giphy_failure_text(const GiphyFailure& failure) {
    return failure.rate_limited ? "rate_limited" : "giphy_failed";
}

namespace {

// A test play of the medium a pick resolved to, labelled `id`.
Status play_test_outcome(app::App& app, std::string_view id, const GiphyOutcome<ResolvedGiphyMedia>& media,
                         const GiphyVisual& visual) {
    // A failed search gives "rate_limited" or "giphy_failed", an empty one "no_result". Once a
    // medium exists the outcome is success, whatever play_giphy_media answers.
    if (!media) return std::unexpected(giphy_failure_text(media.error()));
    if (!*media) return std::unexpected(std::string("no_result"));
    play_resolved(app, id, **media, visual, {GiphySourceClass::test, "You", "test", ""});
    return {};
}

// A test play of a resolved pick: a collection at once (no request), a
// searching pick when its search answers, on the runtime.
void play_pick_test(app::App& app, const GiphyConfig& config, std::string_view id, const GiphyPick& pick,
                    const GiphyVisual& visual, std::optional<std::string> term, GiphyTestDone done) {
    // Here `done` runs before this function returns, while for a search it runs later, so a caller
    // must not hold a lock that `done` needs. No medium is given to avoid and none is remembered,
    // so tests leave the triggers' last picks alone.
    if (pick.kind == GiphyPickKind::collection)
        return done(play_test_outcome(app, id, resolve_giphy_pick(app.clock(), config, pick, term, std::nullopt),
                                      visual));
    resolve_giphy_search_pick_async(app, GiphySearchSettings{config.api_key, config.global_banned_terms}, pick,
                                    std::move(term),
                                    [&app, id = std::string(id), visual, done = std::move(done)](
                                        GiphyOutcome<ResolvedGiphyMedia> media) {
                                        // `id` and `visual` were copied and `done` moved into the
                                        // callback, because the caller's arguments may be gone
                                        // when the search answers.
                                        done(play_test_outcome(app, id, media, visual));
                                    });
}

}  // namespace

void play_giphy_command_test(app::App& app, const GiphyConfig& config, std::string_view command_id,
                             const GiphyPick& pick, const GiphyVisual& visual, std::optional<std::string> term,
                             GiphyTestDone done) {
    play_pick_test(app, config, command_id, pick, visual, std::move(term), std::move(done));
}

void play_giphy_pick_test(app::App& app, const GiphyConfig& config, const GiphyPick& pick, const GiphyVisual& visual,
                          GiphyTestDone done) {
    // A trigger's pick is tested under one fixed id and without a search term, unlike a command,
    // which brings its own id and may bring a term.
    play_pick_test(app, config, "trigger_test", pick, visual, std::nullopt, std::move(done));
}

}  // namespace qivo::streaming::alerts
