#pragma once
// The main process's side of the rank capture: starts the program's own
// executable in the rank-capture child role, waits for it under a deadline
// and reads its marked lines. A successful reading is kept for 120 s so that
// callers close together start one child between them.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/clock.hpp"
#include "stats/equipped_pins.hpp"
#include "sync/gc_capture_child.hpp"

namespace qivo::sync {

inline constexpr auto kGcRankCacheAge = std::chrono::seconds{120};
// Added to the child's capture time for its start and its clean-up.
inline constexpr auto kGcCaptureGrace = std::chrono::seconds{8};
inline constexpr auto kGcCapturePoll = std::chrono::milliseconds{100};

// The last successful reading and when it was taken, under its own lock.
class GcRankCache {
public:
    void store(Clock::Instant at, CapturedRank rank);
    // The reading while it is younger than 120 s (whole seconds).
    std::optional<CapturedRank> get(Clock::Instant now) const;
    void clear();

private:
    mutable std::mutex mu_;
    std::optional<std::pair<Clock::Instant, CapturedRank>> entry_;
};

// The process-wide cache; the close-sync loop empties it when the game closes.
GcRankCache& gc_rank_cache();
std::optional<CapturedRank> cached_gc_rank(const Clock& clock = Clock::system());

// What the child's standard output says: the last result line and the last
// pins line that reads.
struct CaptureReport {
    std::optional<CapturedRank> rank;
    std::optional<std::string> error;  // the text of an " ERR " result
    std::optional<stats::EquippedPins> pins;
};
CaptureReport parse_capture_output(std::string_view output);

// Reads the rating through a child: nothing while the game is being
// launched, the cached reading when there is one, else one child (one at a
// time, under gc_capture_lock) that is killed when the game starts or the
// capture time plus 8 s has passed, or when `stop` is requested (the program
// quits). Pins the child reports go to the pending-pins slot. `executable`
// is the program to start (default: the running one); `clock` paces the
// polls and the deadline.
CaptureOutcome capture_premier_rating(const std::filesystem::path& library_path, std::chrono::seconds capture_time,
                                      Clock& clock = Clock::system(),
                                      const std::optional<std::filesystem::path>& executable = std::nullopt,
                                      std::stop_token stop = {});

// The front end's `gc_sync_blocked`: whether the game or the demo manager runs.
bool gc_sync_blocked();

}  // namespace qivo::sync
