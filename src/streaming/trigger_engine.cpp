// The trigger engine: one game event becomes the feature hooks' work and the
// matching rules' chat posts, within the per-match post cap, the rules'
// cooldowns and their template rotation.
#include <array>
#include <optional>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/alerts/giphy_fire.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/engine/platform_output.hpp"
#include "streaming/bot/polls.hpp"
#include "streaming/bot/raffle_moments.hpp"
#include "streaming/config/rule_conditions.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/engine_hooks.hpp"
#include "streaming/engine/match_hooks.hpp"
#include "streaming/engine/stream_markers.hpp"
#include "streaming/engine/streaming_hooks.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/hub_announce.hpp"
#include "streaming/trigger_engine.hpp"

namespace qivo::streaming::engine {

namespace {

using config::PlatformId;
using config::TriggerRule;

bool blank(std::string_view text) { return trim_ws(text).empty(); }

// The platforms rule posts go to for this event, Twitch first.
struct Platforms {
    // Only the first `count` entries are meaningful. With Kick alone ready, Kick is in slot 0 and
    // `count` is 1.
    std::array<PlatformId, 2> list{};
    std::size_t count = 0;
};

// Worked out once per event, so its matching rules share the same platforms.
Platforms decide_platforms(app::App& app, const config::PlatformOutputs& outputs) {
    Platforms p;
    for (PlatformId platform : {PlatformId::Twitch, PlatformId::Kick})
        if (bot::platform_output_ready(app, outputs, platform)) p.list[p.count++] = platform;
    return p;
}

// Every condition with a field and a value holds; the others are ignored.
bool conditions_hold(const TriggerRule& rule, const game::EventContext& context) {
    for (const auto& c : rule.conditions) {
        // A half-filled condition cannot block a rule, and a rule with no complete condition holds
        // for every context.
        if (blank(c.field) || blank(c.value)) continue;
        if (!config::eval_rule_condition(c, context)) return false;
    }
    return true;
}

bool cooling_down(StreamingState& s, const TriggerRule& rule, TimePoint now) {
    // Zero or a negative number switches the cooldown off.
    if (rule.cooldown_seconds <= 0) return false;
    std::lock_guard lock(s.rule_last_post.mu);
    auto it = s.rule_last_post.value.find(rule.id);
    if (it == s.rule_last_post.value.end()) return false;
    // Whole seconds, rounded down: with a cooldown of 30, 29.9 seconds counts as 29 and still
    // blocks, while 30 lets the rule post.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count();
    return elapsed < rule.cooldown_seconds;
}

// The template for this firing: the non-blank template and variants in
// turn, the one there is, or the template as written when all are blank.
// Called with `posts_this_match` held.
const std::string& pick_template(StreamingState& s, const TriggerRule& rule) {
    // Pointers into the rule avoid copying the texts; the returned reference also belongs to the
    // rule and is valid only while the rule lives.
    std::vector<const std::string*> list;
    if (!blank(rule.message_template)) list.push_back(&rule.message_template);
    for (const auto& v : rule.message_variants)
        if (!blank(v)) list.push_back(&v);
    if (list.empty()) return rule.message_template;
    if (list.size() == 1) return *list.front();
    std::uint64_t counter;
    {
        std::lock_guard lock(s.rule_variant_counter.mu);
        // The old value is used and then raised, so three texts are taken as 0, 1, 2, 0. A rule
        // with a single usable text returns earlier and leaves its counter alone.
        counter = s.rule_variant_counter.value[rule.id]++;
    }
    return *list[static_cast<std::size_t>(counter % list.size())];
}

// Whether the match's post count is below the cap (the cap is signed).
bool below_cap(std::uint64_t posts, std::int64_t cap) {
    // The sign is checked before the cast, because -1 would turn into a huge unsigned cap. Zero or
    // a negative cap therefore means no rule posts at all.
    return cap > 0 && posts < static_cast<std::uint64_t>(cap);
}

// Sets one part of the state under its own lock.
template <class T>
void reset_part(Guarded<T>& part, std::type_identity_t<T> value) {
    // T is deduced from the part alone, which lets callers pass 0, {} or nullopt and have it
    // converted to the part's type.
    std::lock_guard lock(part.mu);
    part.value = std::move(value);
}

}  // namespace

// The features' work comes before the rules are looked up, so it happens even when no rule
// matches, no platform is ready or the post cap is used up. Automation being off stops both.
void engine_fire(app::App& app, std::string_view name, game::EventContext context) {
    const auto event = config::parse_trigger_event(name);
    if (!event) return;
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    const auto cfg = engine_effective_config(app);
    if (!cfg.automation_enabled) return;

    alerts::trigger_event_clips(app, *event, context);
    create_stream_marker(app, *event, context, cfg.markers);
    bot::auto_start_poll(app, *event, context);
    alerts::fire_giphy_cs2_triggers(app, *event, context, cfg.giphy);
    if (auto hooks = streaming_hooks(app))
        for (const auto& hook : hooks->game_event) hook(app, *event, context, cfg);
    bot::record_raffle_moment(app, *event);

    // The pointers refer to rules inside `cfg`, which must stay alive and unchanged until the loop
    // below ends. Configuration order is kept, so earlier rules use up the cap first.
    std::vector<const TriggerRule*> rules;
    for (const auto& r : cfg.rules)
        if (r.enabled && r.event == *event) rules.push_back(&r);
    if (rules.empty()) return;

    const Platforms platforms = decide_platforms(app, cfg.outputs);
    if (platforms.count == 0) return;

    StreamingState& s = *state;
    // One time for the whole event, used both to test the cooldowns and to record the posts.
    const TimePoint now = app.clock().now();
    for (const TriggerRule* rule : rules) {
        if (!conditions_hold(*rule, context)) continue;
        if (cooling_down(s, *rule, now)) continue;

        bool queued = false;
        {
            // Held from the cap check through the last count, so two events firing at once cannot
            // both take the last free post. The variant counter's lock is taken inside this one;
            // other code must not nest them the other way round.
            std::lock_guard lock(s.posts_this_match.mu);
            std::uint64_t& posts = s.posts_this_match.value;
            // The cap covers the whole match, so once it is reached no later rule can post either.
            if (!below_cap(posts, cfg.max_posts_per_match)) return;
            const std::string text = config::render_template(pick_template(s, *rule), context);
            // Each platform's copy counts as a post. With a cap of 10 and 9 posts made, Twitch
            // gets the text, the count becomes 10 and Kick is left out.
            for (std::size_t i = 0; i < platforms.count && below_cap(posts, cfg.max_posts_per_match); ++i) {
                bot::enqueue_chat_message(app, {.text = text,
                                                .event = std::string(name),
                                                .platform = platforms.list[i],
                                                .sender = cfg.sender_mode,
                                                .not_before = std::nullopt,
                                                .attempts = 0});
                ++posts;
                queued = true;
            }
        }
        // The cooldown starts only when something was queued, and is recorded after the post
        // count's lock is released.
        if (queued) {
            std::lock_guard lock(s.rule_last_post.mu);
            s.rule_last_post.value[rule->id] = now;
        }
    }
}

// Clearing the last-post times also ends running cooldowns, so a rule that posted late in one
// match may post at once in the next. Clearing the variant counters starts each rotation at its
// first text again.
void engine_reset_match(app::App& app) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    StreamingState& s = *state;
    // One part at a time.
    reset_part(s.posts_this_match, 0);
    reset_part(s.rule_last_post, {});
    reset_part(s.rule_variant_counter, {});
    reset_part(s.round_moments, {});
    reset_part(s.twitch_clips_this_match, 0);
    reset_part(s.twitch_last_clip, std::nullopt);
    reset_part(s.twitch_live_check, std::nullopt);
    // Raised instead of set to zero, so a generation read before the reset no longer equals the
    // current one.
    s.clip_generation.fetch_add(1);
    reset_part(s.kick_clips_this_match, 0);
    reset_part(s.kick_last_clip, std::nullopt);
    alerts::reset_match_clips(app);
    bot::reset_engage_for_new_match(app);
    hub::announce_hub_on_match_start(app);
}

// The context is built only when there is a moment to fire. Each moment then passes through
// engine_fire on its own, with its own copy of the context, and counts against the same match cap.
void fire_round_end_moments(app::App& app, bool won, std::int64_t own_score, std::int64_t enemy_score,
                            const nlohmann::json& merged) {
    const auto moments = detect_round_end(app, won, own_score, enemy_score);
    if (moments.empty()) return;
    const game::EventContext context = game::build_event_context(app, merged);
    for (std::string_view name : moments) engine_fire(app, name, context);
}

}  // namespace qivo::streaming::engine
