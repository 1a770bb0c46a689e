#pragma once
// A scoreboard as the game shows it, for the live scout's tests: a bright
// 1920 × 1080 game window with the scoreboard as a dark panel in the middle,
// ten players in two teams, and the name lines recognition reports for the
// scan's crop of it.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/text_recognizer.hpp"
#include "platform/window_capture.hpp"

namespace qivo::testing {

inline constexpr std::int32_t kBoardW = 1920, kBoardH = 1080;
// The scan crops from 15 % of the picture's height.
inline constexpr float kBoardCropTop = 162;

inline platform::CapturedImage scoreboard_picture(platform::WindowRect rect) {
    platform::CapturedImage p;
    p.width = kBoardW;
    p.height = kBoardH;
    p.window_rect = rect;
    p.pixels.assign(static_cast<std::size_t>(kBoardW) * kBoardH * 4, 255);
    for (std::int32_t y = 0; y < kBoardH; ++y)
        for (std::int32_t x = 557; x <= 1363; ++x) {
            auto* px = p.pixels.data() + (static_cast<std::size_t>(y) * kBoardW + static_cast<std::size_t>(x)) * 4;
            px[0] = 0, px[1] = 40, px[2] = 0;
        }
    return p;
}

struct BoardPlayer {
    const char* id;
    const char* name;
    const char* side;
    float window_y;  // where its name stands on the scoreboard
};
inline constexpr BoardPlayer kBoardTeams[] = {
    {"1", "Alpha", "CT", 300},   {"2", "Bravo", "CT", 340}, {"3", "Charlie", "CT", 380}, {"4", "Delta", "CT", 420},
    {"5", "Echo", "CT", 460},    {"6", "Foxtrot", "T", 580}, {"7", "Golf", "T", 620},     {"8", "Hotel", "T", 660},
    {"9", "India", "T", 700},    {"10", "Juliett", "T", 740},
};

// The scoreboard's name lines as the recognizer reports them for the crop.
inline std::vector<platform::RecognizedLine> board_name_lines(std::span<const BoardPlayer> list) {
    std::vector<platform::RecognizedLine> out;
    for (const auto& p : list)
        out.push_back({p.name, {platform::WordBox{20, p.window_y - kBoardCropTop - 9, 80, 18}}});
    return out;
}

}  // namespace qivo::testing
