#pragma once
// The match in progress, and the small look-ups that name the current
// session and the newest stored rating.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/sqlite.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {

struct MatchInProgress {
    std::string map;
    std::string mode;
    std::int64_t session_id = 0;
    std::int64_t started_at = 0;  // Unix seconds at begin
    std::uint32_t rounds_played = 0;
    std::uint32_t rounds_won = 0;
    std::uint32_t total_dmg = 0;
    std::uint32_t hs_kills = 0;
    // The first round the recording saw: 1 for the whole match, later for a
    // match the program joined while it was played (started or restarted
    // mid-match); then `kills_before` holds the kills the player already
    // had, so that the head-shot share divides by the recorded rounds' kills.
    std::uint32_t first_round = 1;
    std::int64_t kills_before = 0;
};

// Shared state: at most one match in progress behind its own lock. Taken
// after the StatsDb lock when both are needed, and held only for the read or
// the change of the record.
class MatchRecorder {
public:
    // Runs `fn(std::optional<MatchInProgress>&)` under the lock.
    template <class F>
    decltype(auto) with(F&& fn) {
        std::lock_guard lock(mu_);
        return std::forward<F>(fn)(match_);
    }

    // Puts `match` in place of whatever was held.
    void replace(MatchInProgress match);
    // Takes the held match out, leaving the recorder empty.
    std::optional<MatchInProgress> take();
    bool in_progress() const;

private:
    mutable std::mutex mu_;
    std::optional<MatchInProgress> match_;
};

// On a connection the caller has locked: the newest session by id (not by
// start time), or none when there is no session or the look-up fails.
std::optional<std::int64_t> latest_session_id(SqliteConnection& conn);

// On a connection the caller has locked: the session's last activity (the
// end of its last finished match, else its start), or none when the look-up
// fails.
std::optional<std::int64_t> session_last_activity(SqliteConnection& conn, std::int64_t session_id);

// On a connection the caller has locked: whether the session row exists (a
// failed look-up counts as yes).
bool session_exists(SqliteConnection& conn, std::int64_t session_id);

// On a connection the caller has locked: the rating of the newest match (by
// start time) that has one, or none.
std::optional<std::int64_t> latest_cs_rating(SqliteConnection& conn);

// For other subsystems: latest_cs_rating on the registered StatsDb; none
// when the database is not open.
std::optional<std::int64_t> stats_latest_cs_rating(app::App& app);

}  // namespace qivo::stats
