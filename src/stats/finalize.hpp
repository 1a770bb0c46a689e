#pragma once
// The end of a match: its row, its session, the pre-match rating, the
// players met, and then the news for the rest of the program through the
// match hooks (moments, milestone posts, predictions and bets, channel
// title, hub recap), the "stats:finalized" event, and what follows it (one
// match sync a little later).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "stats/session_summary.hpp"

namespace qivo {
class Clock;
}

namespace qivo::stats {

class StatsDb;
class MatchRecorder;

inline constexpr const char* kFinalizedEvent = "stats:finalized";
inline constexpr std::int64_t kPremierConfidence = 85;
inline constexpr std::int64_t kLiveRankConfidence = 95;

// The player's final figures as the front end sends them.
struct FinalizeArgs {
    std::string map;   // used only when no match was recorded
    std::string mode;  // likewise
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
    std::int64_t assists = 0;
    std::int64_t mvps = 0;
    std::int64_t score = 0;
    std::optional<std::int64_t> score_self;
    std::optional<std::int64_t> score_enemy;
    std::string result;  // "win", "loss" or "tie"
    std::int64_t tilt_streak = 0;
    bool tilt_enabled = false;
    std::int64_t tilt_window = 0;
    // Figures the game's posts sent that no match can hold and that no
    // earlier post held readably (as stored: "kills,deaths"): the match is
    // stored without them and left out of the totals. Only the match
    // recorded from the posts sets it.
    std::optional<std::string> unreadable_figures;
};

// Trailing runs of "win" and of "loss" in results listed oldest first.
std::int64_t trailing_count(const std::vector<std::string>& results, std::string_view value);

// Stores the finished match (its end time read from `clock` once the
// database lock is held) and tells the rest of the program. The database lock
// is let go before any other subsystem is called. A match whose session no
// longer exists is filed under the newest session (a new one when there is
// none). Figures no match can hold are refused before anything is taken
// (check_finalize_args). The row, its session's totals and the read-back
// land together: any failure among them stores nothing and keeps the
// recorded match in the recorder.
Result<FinalizeResult> stats_finalize_match(app::App& app, StatsDb& db, MatchRecorder& recorder,
                                            const FinalizeArgs& args, const Clock& clock);

}  // namespace qivo::stats
