#pragma once
// The pins shown on the user's game profile, as the rank capture reads them
// and the settings key "premierSelfPins" keeps them.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {

inline constexpr std::string_view kSelfPinsStoreKey = "premierSelfPins";

struct EquippedPins {
    std::vector<std::uint32_t> display_items_defidx;  // in the order they were sent; may be empty
    std::optional<std::uint32_t> featured_display_item_defidx;
    std::uint64_t captured_at = 0;  // Unix seconds

    bool operator==(const EquippedPins&) const = default;
};
// Object form with the keys in this order (the featured item written as
// null when absent, an absent key reading as none), or an array of exactly
// these three values.
constexpr auto json_record(const EquippedPins*) {
    using R = EquippedPins;
    return qivo::record("EquippedPins", qivo::required("displayItemsDefidx", &R::display_items_defidx),
                        qivo::required("featuredDisplayItemDefidx", &R::featured_display_item_defidx),
                        qivo::required("capturedAt", &R::captured_at));
}

// The stored pins; nothing when the store does not open, the key is absent
// or its value does not read.
std::optional<EquippedPins> premier_self_pins(app::App& app);

}  // namespace qivo::stats
