#pragma once
// Rule conditions: one test of an event's value against a text the user
// wrote ("kills gte 4", "map eq de_nuke"). A condition that cannot be
// evaluated is false; nothing here fails.
#include <optional>
#include <string_view>

#include "game/event_context.hpp"
#include "streaming/config/trigger_rule.hpp"

namespace qivo::streaming::config {

// Two numbers are equal when they differ by less than this.
inline constexpr double kConditionTolerance = 0.005;

// The number of a numeric variable (the 16 integers and kd, hsPct, adr);
// none for a text variable, an unknown name or an absent value.
std::optional<double> numeric_var_lookup(const game::EventContext& context, std::string_view name);

// A condition's value as a number: decimal with an optional sign ("+4"
// included), fraction and exponent, or inf, infinity, nan in any case; the
// whole text must be the number.
std::optional<double> parse_condition_number(std::string_view text);

// Field and value trimmed; numbers compared as numbers (NaN on either side
// is false for every operator), anything else as texts by eq and neq only.
// A field without a value in the event is false for every operator.
bool eval_rule_condition(const RuleCondition& condition, const game::EventContext& context);

}  // namespace qivo::streaming::config
