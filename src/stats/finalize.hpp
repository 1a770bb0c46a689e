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
#include "stats/encounters.hpp"
#include "stats/live_rating.hpp"
#include "stats/match_recorder.hpp"
#include "stats/session_summary.hpp"
#include "stats/stats_db.hpp"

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

// A finished match as its finish stores it: the figures, the match the
// recorder held, when it ended, and what the finish read at that moment (the
// pre-match rating, the players met), so that a match stored later is stored
// as it would have been at its end.
struct FinishedMatch {
    FinalizeArgs figures;
    std::optional<MatchInProgress> recorded;
    std::int64_t ended_at = 0;  // Unix seconds
    std::optional<LiveRatingReading> reading;
    std::vector<EncounterPlayer> players;
};

// How a finished match is stored.
struct StoreOptions {
    // How long a statement waits for a lock another process holds.
    int busy_timeout_ms = kStatsDbBusyTimeoutMs;
    // A match already stored (from the game, the same map, start, end and
    // figures) is not stored again: a finish kept from before may have been
    // stored by a run that ended before it could say so.
    bool unless_stored = false;
    // Whether the rest of the program hears of it (the moments, posts, bets,
    // the channel and the hub); the window always does.
    bool tell_others = true;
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

// The first half of a finish: refuses figures no match can hold, then takes
// the recorded match out of the recorder and reads, at the time `clock`
// gives once the database lock is held, what the finish needs of that moment.
Result<FinishedMatch> take_finished_match(app::App& app, StatsDb& db, MatchRecorder& recorder,
                                          const FinalizeArgs& args, const Clock& clock);

// The second half: stores `match` (its row, its session, the rating and the
// players met, all or nothing) and tells the rest of the program. None when
// `unless_stored` found it stored already; the database's error text when
// nothing was stored.
Result<std::optional<FinalizeResult>> stats_store_finished_match(app::App& app, StatsDb& db,
                                                                 const FinishedMatch& match,
                                                                 const StoreOptions& options = {});

}  // namespace qivo::stats
