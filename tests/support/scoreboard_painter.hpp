#pragma once
// Scoreboards and text painted with cairo, as the game draws them: a dark
// panel over a bright scene, two team blocks of five rows (avatar, light
// name, coloured CS Rating or a dash, money, kills, assists, deaths), a
// header row and a team band between the blocks. Pictures come out as B, G,
// R, A pixels, rows top-down, like a capture of the game window.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/window_capture.hpp"

namespace qivo::testing {

struct PaintedPlayer {
    const char* steam_id64;
    const char* name;
    const char* side;  // "CT" or "T"
    std::optional<std::int64_t> rating;  // none: shown as a dash
    std::uint32_t rating_rgb;            // 0xRRGGBB
    bool is_self = false;
};

// Ten players, five a side; the user plays on CT; one player shows no rating.
std::span<const PaintedPlayer> painted_players();

struct BoardLayout {
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    double text_px = 17;
};

struct PaintedBoard {
    platform::BgraImage image;
    // The panel's left and right edges, and where each player's row (in
    // `painted_players` order) has its vertical centre, in picture pixels.
    std::int32_t panel_left = 0, panel_right = 0;
    std::vector<double> row_y;
    // A part of the panel to lay another window over: the right end of a
    // few rows, away from the names and the ratings.
    std::int32_t cover_x = 0, cover_y = 0, cover_w = 0, cover_h = 0;
};

PaintedBoard paint_scoreboard(const BoardLayout& layout, std::span<const PaintedPlayer> players = painted_players());

// One run of text at (x, baseline y) in `rgb`.
struct PaintedText {
    double x;
    double baseline;
    std::string text;
    std::uint32_t rgb;
};

// A `width` × `height` picture filled with `background` and the given texts
// in `text_px` sans-serif.
platform::BgraImage paint_texts(std::int32_t width, std::int32_t height, std::uint32_t background,
                                std::span<const PaintedText> texts, double text_px);

}  // namespace qivo::testing
