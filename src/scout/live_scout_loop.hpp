#pragma once
// The live scout loop: one worker that, every 40 ms, looks at the Tab key,
// the foreground window and the game state and decides whether the strip
// should be on screen. While the player holds Tab in a match with the game in
// front, it shows the rows it already has for the current map, round and
// game window after 100 ms, and after 350 ms starts a scoreboard scan on a
// worker of its own unless those rows already cover the roster. Every frame
// a scan builds goes through the frame sink, which keeps the best frame of
// the situation and presents it while the press that started the scan lasts.
// Releasing the key hides everything; the press generation tells the scans
// of an old press apart.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "platform/process_table.hpp"
#include "scout/scoreboard_frame.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

inline constexpr std::uint16_t kScoreboardKey = 0x09;  // Tab
inline constexpr auto kLoopTick = std::chrono::milliseconds{40};
// The loop's tick while no game runs: as often as a running loop looks
// at the process list (every 128 ticks).
inline constexpr auto kIdleTick = 128 * kLoopTick;
inline constexpr auto kPresentFromCacheAfter = std::chrono::milliseconds{100};
inline constexpr auto kScanAfter = std::chrono::milliseconds{350};
inline constexpr std::string_view kLiveScoutFlag = "live_scout";
inline constexpr std::string_view kExclusiveSuppressedLine =
    "Live Scout suppressed \u2014 CS2 is in EXCLUSIVE fullscreen; showing the overlay would kick the game out. "
    "Switch CS2's Display Mode to Fullscreen Windowed.";

// Whether the timing lines are written: QIVO_LIVESCOUT_TIMING is set to any
// valid UTF-8 value, the empty one included. Read once per process.
bool live_scout_timing_enabled();
// The same rule for a given value of the variable (nothing: unset).
bool timing_flag_from(std::optional<std::string_view> value);

struct LiveScoutState;

// The foreground window belongs to a process whose lower-cased executable
// name contains "cs2"; no window or no name counts as not in front.
bool game_in_front(platform::WindowTable& windows, const platform::ProcessTable& processes);

// The loop and its own working state, which nothing else reads. run() ticks
// every 40 ms on the application's clock until stopped; tick() is one pass.
class LiveScoutLoop {
public:
    // `windows` tells the foreground window; `timing` switches the timing
    // lines on.
    LiveScoutLoop(app::App& app, bool timing, std::shared_ptr<platform::WindowTable> windows);

    void run(std::stop_token stop);
    void tick();

private:
    void inactive_tick(LiveScoutState& state, std::uint64_t n);
    void active_tick(LiveScoutState& state, std::uint64_t n);
    void arm(const std::optional<std::uint64_t>& round);

    app::App& app_;
    const bool timing_;
    std::shared_ptr<platform::WindowTable> windows_;

    std::uint64_t ticks_ = 0;
    bool game_absent_ = false;  // the last look found no game: the loop ticks slowly
    std::string last_map_;
    std::optional<Clock::Instant> press_start_;
    bool armed_ = false;
    std::optional<std::uint64_t> armed_round_;
    bool engaged_ = false;       // rows were presented or a scan started for this press
    bool scan_started_ = false;
    // The roster's personas when this press's scan began: the first press of
    // a match prints the listing that fills the roster, so its scan found
    // too few to match and is made again once the roster has them.
    std::size_t scan_personas_ = 0;
    bool warned_ = false;        // the exclusive fullscreen line was logged for this hold
    bool unacked_logged_ = false;
};

// Starts the loop worker "live-scout" on the application's clock, with the
// window table registered in the application's states, else the desktop's.
Status spawn_live_scout(app::App& app, bool timing);

// What a scan carries from its start: the generations it belongs to, when it
// started and whether it writes timing lines.
struct ScanTicket {
    std::uint64_t press_generation = 0;
    std::uint64_t invalidation_generation = 0;
    Clock::Instant started{};
    bool timing = false;
};

// Starts one scan worker "live-scout-scan" for the generations given.
Status spawn_live_scout_scan(app::App& app, std::uint64_t press_generation, std::uint64_t invalidation_generation,
                             std::optional<ScoreboardFrame> previous, bool timing);

// Both generations still hold the ticket's values.
bool scan_still_current(app::App& app, const ScanTicket& ticket);

// The frame sink: caches the frame unless the cache was thrown away since
// the scan started or holds a better frame of the same situation, then
// presents it while the press lasts; true when it was presented.
bool accept_scan_frame(app::App& app, const ScanTicket& ticket, const ScoreboardFrame& frame);

// The number of the frame's rows that carry a SteamID64.
std::size_t matched_rows(const ScoreboardFrame& frame);

}  // namespace qivo::scout
