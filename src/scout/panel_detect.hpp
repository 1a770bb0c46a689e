#pragma once
// Finding the open scoreboard's left and right edges in a picture of the
// game window from brightness alone: a dark column near the middle, walks
// outward on both sides until the panel ends, and a check that the edges lie
// symmetrically about the picture's centre (helped by the edges found
// earlier when they do not).
//
// Brightness of a pixel: v = B + 5G + 2R; dark below 1088; its level lum =
// v >> 3.
#include <cstdint>
#include <optional>
#include <utility>

#include "scout/game_capture.hpp"

namespace qivo::scout {

struct PanelEdge {
    std::int32_t column = 0;
    bool limit_reached = false;
    bool operator==(const PanelEdge&) const = default;
};

// (left, right) in window pixels.
using PanelColumns = std::pair<float, float>;

// The share of dark pixels of column x sampled every 4th row in [y0, y1).
float column_dark_fraction(const BgraImage& image, std::int32_t x, std::int32_t y0, std::int32_t y1);

// Walks from `start` in steps of 2 towards `limit` (direction +1 or −1) and
// returns the panel's edge: the column of the clearest step from dark to
// bright when one is clear, else the last dark column; `limit_reached` when
// the walk ran to the limit without a clear step.
PanelEdge find_panel_edge(const BgraImage& image, std::int32_t start, std::int32_t direction, std::int32_t limit,
                          std::int32_t y0, std::int32_t y1);

std::optional<PanelColumns> find_panel_columns(const BgraImage& image, std::optional<PanelColumns> hint = std::nullopt);

}  // namespace qivo::scout
