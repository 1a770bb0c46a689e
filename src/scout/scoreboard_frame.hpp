#pragma once
// From the scoreboard rows a scan tied to roster personas to the picture of
// the whole scoreboard the strip shows: player rows no persona was found for
// (vacant rows), rows of the previous scan that still line up, the last
// missing player of a team when exactly one place is left for them, and the
// frame with its two team blocks, interpolated rows and completeness.
// Coordinates are screen pixels unless said otherwise.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_capture.hpp"
#include "scout/game_capture.hpp"
#include "scout/name_match.hpp"

namespace qivo::scout {

// A scoreboard row tied to a roster persona (at most one per SteamID64).
struct LocatedRow {
    std::string steam_id64;
    std::string persona;
    std::optional<std::string> side;
    float y = 0;       // centre of the row's name line
    float height = 0;  // height of the name line
    float x0 = 0;      // left and right edge of the panel
    float x1 = 0;
    bool operator==(const LocatedRow&) const = default;
};

// One row of the strip; a vacant row has an empty label and no SteamID64.
struct ScanRow {
    std::string label;
    std::optional<std::string> steam_id64;
    float y = 0;
    float height = 0;
    bool top = false;  // in the upper team block
    bool operator==(const ScanRow&) const = default;
};

struct ScoreboardFrame {
    std::vector<ScanRow> rows;  // by y, top first
    std::string map;
    platform::WindowRect window_rect;
    std::optional<std::uint64_t> round;
    float panel_x0 = 0;
    float panel_x1 = 0;
    float first_y = 0;
    float last_y = 0;
    float pitch = 0;
    bool complete = false;
    bool operator==(const ScoreboardFrame&) const = default;
};

// Rows no persona was found for: bands of panel lines (window pixels) that
// look like a player's line and sit a whole number of pitches from a located
// row, inside one of the two team blocks. Screen y, in band order.
std::vector<float> vacant_row_positions(const std::vector<OcrLine>& panel_lines, const std::vector<LocatedRow>& rows,
                                        float pitch, std::int32_t window_top);

// Brings back the rows of the previous scan whose side's rows were found
// again where they were (within max(pitch/2, 6)).
void carry_over_rows(std::vector<LocatedRow>& rows, const std::vector<LocatedRow>& carry_rows, float pitch);

// Places the one missing persona of a team block at its one confirmed vacant
// position.
void infer_missing_rows(std::vector<LocatedRow>& rows, const std::vector<OcrPersona>& personas,
                        const std::vector<float>& confirmed_vacant, float pitch);

// The frame of the rows, or nothing when they do not form two team blocks of
// at most five with a clear space between them and consistent sides.
std::optional<ScoreboardFrame> build_scoreboard_frame(const std::vector<LocatedRow>& rows,
                                                      const std::vector<float>& vacant, std::string map,
                                                      std::optional<std::uint64_t> round, std::size_t persona_count,
                                                      platform::WindowRect window_rect);

}  // namespace qivo::scout
