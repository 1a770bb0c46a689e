#pragma once
// The reader of the game's console log. When the scoreboard key is held the
// game prints its `status` output into console.log: header lines, a
// "---------players" marker and one row per player. While the game runs the
// reader follows the log every 4 s, finds the newest `status` block written
// since the current map began and hands its players to the roster; each tick
// reads only what was appended since the one before.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"

namespace qivo::game {

struct ConsoleStatusRow {
    std::string name;                // as written between the quotes
    std::int64_t connected_secs = 0;  // 0 when the time column does not read
    std::uint32_t user_id = 0;
    // The player on this machine: the game lists its own player with the
    // address "loopback" (as "loopback:0" in a listen game).
    bool local = false;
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

// The newest `status` block of a text that grows at its end, fed in pieces:
// current() answers what parse_console_status answers for everything fed
// since the last reset, while each piece costs only its own reading. Bytes
// that are not UTF-8 are repaired line by line, as the whole text would be.
class ConsoleStatusFollower {
public:
    ConsoleStatusFollower();
    ~ConsoleStatusFollower();
    ConsoleStatusFollower(const ConsoleStatusFollower&) = delete;
    ConsoleStatusFollower& operator=(const ConsoleStatusFollower&) = delete;

    void feed(std::string_view piece);
    // The unfinished last line counts as a line, as it does for the whole
    // text.
    std::optional<ConsoleStatus> current() const;
    void reset();

    struct State;

private:
    std::unique_ptr<State> state_;
    std::string partial_;  // the last line so far, not yet ended by "\n"
};

// One reader tick: the newest `status` block of the log from `offset` (from
// its start when the log is now shorter than that) to its end; nothing when
// the log cannot be read. Between ticks it keeps what it read: the next
// tick reads only what was appended, unless the first byte moved, the log
// is shorter than what was read, was replaced, or its last bytes read
// changed, which start it afresh.
class ConsoleLogTail {
public:
    std::optional<ConsoleStatus> tick(const std::filesystem::path& path, std::uint64_t offset);

private:
    ConsoleStatusFollower follower_;
    bool fed_ = false;
    std::uint64_t fed_from_ = 0;
    std::uint64_t read_to_ = 0;
    std::pair<std::uint64_t, std::uint64_t> file_{};  // device and inode
    std::string last_bytes_;                          // the last bytes read, to see they are still there
};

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
