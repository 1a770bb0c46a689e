#pragma once
// The reader of the game's console log. When the scoreboard key is held the
// game prints its `status` output into console.log: header lines, a
// "---------players" marker and one row per player. While the game runs the
// reader follows the log every 4 s, finds the newest `status` block written
// since the current map began and hands its players to the roster.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"

namespace qivo::game {

struct ConsoleStatusRow {
    std::string name;                // as written between the quotes
    std::int64_t connected_secs = 0;  // 0 when the time column does not read
    std::uint32_t user_id = 0;
    bool operator==(const ConsoleStatusRow&) const = default;
};

// One parsed `status` block; the roster takes ownership of it.
struct ConsoleStatus {
    std::vector<ConsoleStatusRow> rows;  // in file order
    std::optional<std::string> map;
    std::optional<std::uint32_t> slot;
    std::optional<std::uint32_t> player_count;
    bool operator==(const ConsoleStatus&) const = default;
};

// The lines of console-log text: split at each "\n" (a "\r" right before it
// goes too; a text ending in "\n" has no empty last line), each cut to the
// text after its first "] " when that begins at byte 40 or earlier, which
// removes the log's bracketed tags. Views into `text`.
std::vector<std::string_view> console_log_lines(std::string_view text);

// One player row, or nothing for a line that is not one (a heading, a bot,
// the 65535 placeholder, a row without a quoted name).
std::optional<ConsoleStatusRow> parse_status_row(std::string_view line);

// The newest `status` block of the lines: nothing when there is no
// "---------players" marker; the rows may be empty.
std::optional<ConsoleStatus> parse_newest_status_block(const std::vector<std::string_view>& lines);

// console_log_lines then parse_newest_status_block.
std::optional<ConsoleStatus> parse_console_status(std::string_view text);

// Finds the game's cfg folder, or nothing when Steam or the game is not found.
using CfgDirFinder = std::function<std::optional<std::filesystem::path>()>;

// "console.log" in the folder that holds the cfg folder; nothing when the cfg
// folder is not found or has no parent.
std::optional<std::filesystem::path> console_log_path(const CfgDirFinder& find_cfg_dir);

// What the reader's loop works with.
struct ConsoleLogWatch {
    Clock& clock;
    std::function<bool()> game_running;                             // is the game running
    std::function<std::optional<std::filesystem::path>()> log_path;  // console.log, or nothing
    std::function<std::string()> map_name;                          // the map of the game state, empty for none
    std::function<void(ConsoleStatus)> hand_over;                   // the roster's console input
    std::atomic<std::uint64_t>& floor;                              // the console-log floor
};

// The reader's loop; returns when `stop` is requested.
void console_log_watcher(const ConsoleLogWatch& watch, std::stop_token stop);

}  // namespace qivo::game
