#pragma once
// The roster scanner: the worker that drives player scouting while the game
// runs. For every map the game state reports it reads the co-play list in a
// child process, stores it, rebuilds, publishes and dumps the roster, and
// reads the same map again after a while (20 s while the roster is
// incomplete, 240 s once it is complete). When the game closes it empties
// the whole roster. "roster:status" tells the front end what it is doing.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

inline constexpr std::chrono::seconds kScannerGameCheck{3};
inline constexpr std::chrono::seconds kScannerMapPoll{1};
// Polls of one round in the menus, and of the wait after a pass.
inline constexpr int kScannerIdlePolls = 20;
inline constexpr int kScannerIncompletePolls = 20;
inline constexpr int kScannerCompletePolls = 240;
// How far back the co-play list is read, seconds.
inline constexpr std::int64_t kScannerCoplayWindow = 10800;

// Where the co-play child comes from.
struct RosterScannerPaths {
    // The program started in the child role; none: this program.
    std::optional<std::filesystem::path> executable;
    // The Steam client library; none: binaries/steam_api64.dll in this
    // program's folder.
    std::optional<std::filesystem::path> library;
};

// The scanner's loop; returns when `stop` is requested. Waits on the
// application's clock.
void roster_scanner(app::App& app, std::stop_token stop, const RosterScannerPaths& paths = {});

// Starts the loop on the worker "roster-scanner".
Status spawn_roster_scanner(app::App& app, RosterScannerPaths paths);

}  // namespace qivo::scout
