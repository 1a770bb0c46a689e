#pragma once
// What the statistics code calls of the match sync to run one sync.
#include <cstdint>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::sync {

inline constexpr const char* kNotConnectedText = "Not connected \u2014 connect your Steam matches to sync.";

// One sync run of the most recent matches up to `limit`; it reports through
// its own events, so nothing comes back.
void run_sync(app::App& app, std::int64_t limit);

}  // namespace qivo::sync
