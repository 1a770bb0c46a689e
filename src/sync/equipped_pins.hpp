#pragma once
// The pins shown on the user's game profile, as the rank capture reads them.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json_record.hpp"

namespace qivo::sync {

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

}  // namespace qivo::sync
