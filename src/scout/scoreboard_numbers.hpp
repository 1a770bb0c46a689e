#pragma once
// The numbers every scoreboard reading uses alike: the median of n values is
// element n/2 of the ascending-sorted copy (for an even count the upper of
// the two middle values); the gaps of a list are the differences of
// consecutive values in list order; the largest gap is the last one among
// equal maxima. Coordinates are 32-bit floats.
#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace qivo::scout {

// Ascending order for floats that is total even if a NaN slips in.
inline void sort_ascending(std::vector<float>& values) {
    std::sort(values.begin(), values.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
}

// The median of at least one value; nothing for an empty list.
inline std::optional<float> median(std::span<const float> values) {
    if (values.empty()) return std::nullopt;
    std::vector<float> sorted(values.begin(), values.end());
    sort_ascending(sorted);
    return sorted[sorted.size() / 2];
}

inline std::vector<float> gaps(std::span<const float> values) {
    std::vector<float> out;
    if (values.size() < 2) return out;
    out.reserve(values.size() - 1);
    for (std::size_t i = 1; i < values.size(); ++i) out.push_back(values[i] - values[i - 1]);
    return out;
}

struct LargestGap {
    std::size_t index = 0;  // into the gaps
    float value = 0;
};

// The largest of `gap_values` (the last among equal maxima); nothing for an
// empty list.
inline std::optional<LargestGap> largest_gap(std::span<const float> gap_values) {
    if (gap_values.empty()) return std::nullopt;
    LargestGap best{0, gap_values[0]};
    for (std::size_t i = 1; i < gap_values.size(); ++i)
        if (gap_values[i] >= best.value) best = {i, gap_values[i]};
    return best;
}

// The median of the gaps of `values` in the order given; nothing for fewer
// than 2 values.
inline std::optional<float> median_gap(std::span<const float> values) {
    if (values.size() < 2) return std::nullopt;
    const auto g = gaps(values);
    return median(g);
}

// A number as a 32-bit integer: truncated toward zero, saturated at the
// integer's bounds, NaN as 0.
inline std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

// Rounded half away from zero, then as saturate_i32.
inline std::int32_t round_i32(double v) { return saturate_i32(std::round(v)); }

}  // namespace qivo::scout
