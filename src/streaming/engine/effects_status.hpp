#pragma once
// Whether effects from chat and redemptions are paused right now and why;
// sent to the front end and the overlays when it changes.
#include <optional>
#include <string>

#include "core/json_record.hpp"

namespace qivo::streaming::engine {

struct EffectsStatus {
    bool suspended = false;
    std::optional<std::string> reason;  // "panic", "ranked" or "tense" while suspended
    bool calm = false;                  // false whenever effects are disabled
    bool panic = false;                 // reported whether effects are enabled or not

    bool operator==(const EffectsStatus&) const = default;
};
constexpr auto json_record(const EffectsStatus*) {
    using R = EffectsStatus;
    return qivo::record("EffectsStatus", qivo::field("suspended", &R::suspended), qivo::field("reason", &R::reason),
                        qivo::field("calm", &R::calm), qivo::field("panic", &R::panic));
}

}  // namespace qivo::streaming::engine
