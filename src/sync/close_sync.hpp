#pragma once
// The sync after the game closes: the sync helper cannot list matches while
// the game runs, and right after it closes the Game Coordinator may still be
// busy; so once the game has closed the loop waits, syncs the latest matches
// with a few retries and then lets the share-code walk go on.
#include <chrono>
#include <cstdint>
#include <stop_token>

#include "core/result.hpp"
#include "sync/match_source.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {
class StatsDb;
}

namespace qivo::sync {

inline constexpr auto kCloseSyncCheck = std::chrono::seconds{5};
inline constexpr auto kCloseSyncSettle = std::chrono::seconds{8};
inline constexpr auto kCloseSyncRetryPause = std::chrono::seconds{12};
inline constexpr int kCloseSyncAttempts = 6;
inline constexpr std::uint64_t kCloseSyncLimit = 8;

// One sync attempt on `source`: like a sync run, but it neither takes the
// busy flag nor any source lock, and a source that is not ready or fails to
// list matches is only returned, not announced.
Result<SyncResult> auto_sync(app::App& app, MatchSource& source, stats::StatsDb& db, std::uint64_t limit);

// The loop's body: every 5 s it looks whether the game has just closed.
// Ends when `stop` is requested.
void close_sync_loop(app::App& app, std::stop_token stop);

}  // namespace qivo::sync
