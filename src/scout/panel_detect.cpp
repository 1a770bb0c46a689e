/*
 * Locates the panel's two side edges by walking outward from a dark column near the middle of the
 * picture. Each walk samples only the band between 35% and 65% of the height and reports whether
 * it ended openly at its limit. The two results are then reconciled: an open or doubtful side is
 * replaced by the mirror image of the other about the centre column, and a result that stays
 * implausible is refused.
 */
#include "scout/panel_detect.hpp"

#include <algorithm>
#include <cstdlib>

namespace qivo::scout {

namespace {

constexpr std::int32_t kDarkBelow = 1088;
constexpr float kDarkColumn = 0.4f;
constexpr float kDarkStart = 0.55f;
constexpr float kClearStep = 0.45f;
constexpr std::int32_t kStepLevel = 16;
constexpr std::int32_t kMaxMisses = 6;

// The weights add up to 8, so the sum shifted right by 3 is back in 0..255. A grey of 135 gives
// 1080 and counts as dark, a grey of 136 gives 1088 and does not. Coordinates are not checked
// here; callers keep them inside the picture.
inline std::int32_t brightness(const BgraImage& image, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                                   static_cast<std::size_t>(x)) * 4;
    return p[0] + 5 * p[1] + 2 * p[2];
}

}  // namespace

float column_dark_fraction(const BgraImage& image, std::int32_t x, std::int32_t y0, std::int32_t y1) {
    if (y0 >= y1) return 0;
    std::int32_t samples = 0, dark = 0;
    for (std::int32_t y = y0; y < y1; y += 4) {
        ++samples;
        if (brightness(image, x, y) < kDarkBelow) ++dark;
    }
    return static_cast<float>(dark) / static_cast<float>(samples);
}

// Columns up to 4 pixels either side of x are read, so start and limit must leave that margin
// within the picture; find_panel_columns does so with limits of w - 5 and 4 or more.
PanelEdge find_panel_edge(const BgraImage& image, std::int32_t start, std::int32_t direction, std::int32_t limit,
                          std::int32_t y0, std::int32_t y1) {
    const std::int32_t rows = std::max((y1 - y0 - 1) / 3 + 1, 1);
    const auto reached = [&](std::int32_t x) { return direction > 0 ? x >= limit : x <= limit; };
    std::int32_t x = start + 2 * direction;
    std::int32_t last_dark = start, best_x = start, misses = 0;
    float best_ratio = 0;
    if (reached(x)) return {start, true};
    bool at_limit = false;
    for (;;) {
        // Up to seven bright columns in a row are bridged, because a dark one resets the count;
        // the eighth ends the walk.
        if (column_dark_fraction(image, x, y0, y1) >= kDarkColumn) {
            last_dark = x;
            misses = 0;
        } else if (misses > kMaxMisses) {
            break;
        } else {
            ++misses;
        }
        std::int32_t steps = 0;
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::int32_t y = y0 + 3 * r;
            // Compares the outer side with the inner side, so only a change from dark inside to
            // bright outside counts.
            if ((brightness(image, x + 4 * direction, y) >> 3) - (brightness(image, x - 4 * direction, y) >> 3) >=
                kStepLevel)
                ++steps;
        }
        const float ratio = static_cast<float>(steps) / static_cast<float>(rows);
        // Strictly greater, so of equally clear steps the one nearest the start is kept.
        if (ratio > best_ratio) {
            best_ratio = ratio;
            best_x = x;
        }
        x += 2 * direction;
        if (reached(x)) {
            at_limit = true;
            break;
        }
    }
    if (best_ratio >= kClearStep) return {best_x, false};
    return {last_dark, at_limit};
}

std::optional<PanelColumns> find_panel_columns(const BgraImage& image, std::optional<PanelColumns> hint) {
    const std::int32_t w = image.width, h = image.height;
    if (w < 16 || h < 16 || image.pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
        return std::nullopt;
    // For 1920 × 1080 the centre is 960, the rows are 378 to 702, each walk reaches 672 columns at
    // most and the alternative starts lie 38 columns off centre.
    const std::int32_t c = w / 2, y0 = h * 35 / 100, y1 = h * 65 / 100, reach = w * 35 / 100, step = w / 50;

    std::optional<std::int32_t> start;
    for (std::int32_t candidate : {c, c - step, c + step})
        if (column_dark_fraction(image, candidate, y0, y1) >= kDarkStart) {
            start = candidate;
            break;
        }
    if (!start) return std::nullopt;

    auto [right, right_open] = find_panel_edge(image, *start, +1, std::min(*start + reach, w - 5), y0, y1);
    auto [left, left_open] = find_panel_edge(image, *start, -1, *start - reach >= 5 ? *start - reach : 4, y0, y1);

    const float tolerance = 0.02f * static_cast<float>(w);
    if (left_open && right_open) return std::nullopt;
    // Only one side is open here, so the other is mirrored: with a centre of 960 and a left edge
    // of 400, right becomes 1520.
    if (right_open) {
        right = 2 * c - left;
    } else if (left_open) {
        left = 2 * c - right;
    } else if (static_cast<float>(std::abs(std::abs(c - left) - std::abs(right - c))) > tolerance) {
        // Both edges were found but disagree by more than 2% of the width. The one close to its
        // hinted position is kept and the other mirrored from it; when both are close they stand
        // as they are.
        if (!hint) return std::nullopt;
        const bool near_left = std::abs(static_cast<float>(left) - hint->first) <= tolerance;
        const bool near_right = std::abs(static_cast<float>(right) - hint->second) <= tolerance;
        if (near_left && !near_right) right = 2 * c - left;
        else if (near_right && !near_left) left = 2 * c - right;
        else if (!near_left && !near_right) return std::nullopt;
    }
    if (left < 5) left = 4;
    right = std::min(right, w - 5);
    if (right - left < w / 4) return std::nullopt;
    return PanelColumns{static_cast<float>(left), static_cast<float>(right)};
}

}  // namespace qivo::scout
