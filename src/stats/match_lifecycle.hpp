#pragma once
// The match in progress from begin to drop, and the playing sessions it is
// filed under: a session is a run of matches with no long pause between.
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace qivo {
class Clock;
}

namespace qivo::app {
class App;
}

namespace qivo::stats {

class StatsDb;
class MatchRecorder;

// On a connection the caller has locked: a new session started at `now`.
Result<std::int64_t> insert_session(SqliteConnection& conn, std::int64_t now);

// Where a recording joined its match: the first round it sees and the kills
// the player had by then (round 1 and none: the whole match).
struct RecordedFrom {
    std::uint32_t round = 1;
    std::int64_t kills = 0;
};

// Begins recording a match (at the time `clock` gives once the database lock
// is held) in the newest session
// when its last activity (end of its last match, else its start) is at most
// `session_gap_ms` / 1000 whole seconds ago, else in a new session; answers
// the session id. A match still being recorded is dropped. The listeners of
// a begun match (the engine reset, the prediction, the channel title and
// "match_start") follow with the database lock released.
Result<std::int64_t> stats_begin_match(app::App& app, StatsDb& db, MatchRecorder& recorder, std::string map,
                                       std::string mode, std::int64_t session_gap_ms, const Clock& clock,
                                       RecordedFrom from = {});

// One round of the match in progress; damage and head-shots count only when
// above 0, in wrapping 32-bit arithmetic. Nothing without a match.
void stats_record_round(MatchRecorder& recorder, bool won, std::int64_t round_dmg, std::int64_t round_hs);

// Drops the match in progress (if any) and tells the listeners of a dropped
// match (the open match bets are voided), whether or not one was held.
void stats_abandon_match(app::App& app, MatchRecorder& recorder);

// Starts a new session (at the time `clock` gives once the lock is held); the
// match in progress keeps its session.
Result<std::int64_t> stats_new_session(StatsDb& db, const Clock& clock);

// Deletes every encounter, player, match and session. Ids are never reused.
Status stats_clear_history(StatsDb& db);

}  // namespace qivo::stats
