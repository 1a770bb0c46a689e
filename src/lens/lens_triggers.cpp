/*
 * Runs one game event through the configured lens triggers in list order: event and conditions
 * first, then the cooldown, then the firing itself. A trigger that drops out at one step does not
 * stop those after it, so a single event can fire several lenses.
 */
#include "lens/lens_triggers.hpp"

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/text.hpp"
#include "lens/lens_fire.hpp"
#include "streaming/config/rule_conditions.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::lens {

namespace {

// Conditions with a blank field or value are ignored; the others must hold.
bool conditions_hold(const LensCs2Trigger& trigger, const game::EventContext& context) {
    // A trigger with no conditions, or with blank ones alone, passes for every event of its kind.
    for (const auto& condition : trigger.conditions) {
        if (trim_ws(condition.field).empty() || trim_ws(condition.value).empty()) continue;
        if (!streaming::config::eval_rule_condition(condition, context)) return false;
    }
    return true;
}

}  // namespace

void fire_lens_for_cs2_event(app::App& app, streaming::config::TriggerEvent event, const game::EventContext& context,
                             const LensesConfig& lenses) {
    if (!lenses.enabled || lenses.cs2_triggers.empty() || !app::feature_flag("lenses", true)) return;
    const Clock::Instant now = app.clock().now();
    auto& state = streaming::engine::streaming_state(app);
    for (const auto& trigger : lenses.cs2_triggers) {
        if (!trigger.enabled || trigger.event != event || !conditions_hold(trigger, context)) continue;
        // Asked last before firing, so an event that fails the conditions never reaches the
        // cooldown. The "cs2:" prefix keeps these keys apart from bare lens ids.
        if (!take_lens_cooldown(state, "cs2:" + trigger.id, now, trigger.cooldown_seconds)) continue;
        if (fire_lens(app, trigger.id, trigger.pick, trigger.duration_ms, LensFireKind::Cs2,
                      lens_fire_source(LensFireKind::Cs2), std::nullopt))
            app::track_event(app, "lenses_cs2_fire");
    }
}

}  // namespace qivo::lens
