#pragma once
// The automation rules of the streaming configuration: a rule posts a chat
// message, rendered from a template, when its game event fires and its
// conditions hold. Read and written by the record layer; the reader checks
// form and types only (identifiers need not be unique, lists may repeat a
// value, a cooldown may be negative).
#include <cstdint>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/platform_id.hpp"

namespace qivo::streaming::config {

// One test on a value of the event: `field` names a template variable,
// `value` is always text, also for a number.
struct RuleCondition {
    std::string field;
    CondOp op = CondOp::gt;
    std::string value;

    bool operator==(const RuleCondition&) const = default;
};
constexpr auto json_record(const RuleCondition*) {
    using R = RuleCondition;
    return qivo::record("RuleCondition", qivo::required("field", &R::field), qivo::required("op", &R::op),
                        qivo::required("value", &R::value));
}

struct TriggerRule {
    std::string id;
    TriggerEvent event = TriggerEvent::triple_kill;
    std::string message_template;
    std::vector<std::string> message_variants;  // used in turn with the template
    // Chosen in the front end and kept; posts go to the platforms `outputs`
    // allows and that are connected, whatever this list holds.
    std::vector<PlatformId> platforms;
    bool enabled = false;
    std::int64_t cooldown_seconds = 0;
    std::vector<RuleCondition> conditions;

    bool operator==(const TriggerRule&) const = default;
};
constexpr auto json_record(const TriggerRule*) {
    using R = TriggerRule;
    return qivo::record("TriggerRule", qivo::required("id", &R::id), qivo::required("event", &R::event),
                        qivo::required("messageTemplate", &R::message_template),
                        qivo::field("messageVariants", &R::message_variants),
                        qivo::required("platforms", &R::platforms), qivo::required("enabled", &R::enabled),
                        qivo::field("cooldownSeconds", &R::cooldown_seconds),
                        qivo::field("conditions", &R::conditions));
}

// The platforms the program's own chat posts may go to.
struct PlatformOutputs {
    bool twitch = true;
    bool kick = true;

    bool operator==(const PlatformOutputs&) const = default;
};
constexpr auto json_record(const PlatformOutputs*) {
    using R = PlatformOutputs;
    return qivo::record("PlatformOutputs", qivo::field("twitch", &R::twitch), qivo::field("kick", &R::kick));
}

}  // namespace qivo::streaming::config

// Read and written by code compiled once, in rule_records.cpp.
extern template struct qivo::RecordCodec<qivo::streaming::config::TriggerRule>;
extern template struct qivo::RecordCodec<qivo::streaming::config::PlatformOutputs>;
