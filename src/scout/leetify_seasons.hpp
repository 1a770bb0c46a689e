#pragma once
// The Leetify profile look-up of the user's Premier seasons. Player scouting
// builds the real look-up with its profile service; until then this is a
// stand-in that notes its call and answers what a test scripts.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stats/premier_seasons.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

// The profile's season statistics.
struct LeetifyProfile {
    std::vector<stats::SeasonStat> seasons;
};
// The service has no profile for the player.
struct LeetifyNoProfile {};
// The request or the answer failed.
struct LeetifyFailure {
    std::string reason;
};
using LeetifySeasonsOutcome = std::variant<LeetifyProfile, LeetifyNoProfile, LeetifyFailure>;

// Stand-in: notes [steamId64, timeout seconds, cap bytes] as
// "fetch_leetify_premier_seasons" and answers the scripted JSON:
// {"profile": [SeasonStat...]}, "none", "failure", "throw" (throws), or
// "wait" (holds the answer until the script changes, at most `timeout` of
// real time). Without a script the look-up fails.
LeetifySeasonsOutcome fetch_leetify_premier_seasons(app::App& app, std::string_view steam_id64,
                                                    std::chrono::seconds timeout, std::size_t cap_bytes);

}  // namespace qivo::scout
