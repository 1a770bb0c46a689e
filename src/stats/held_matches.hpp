#pragma once
// Finished matches that stats.db did not take (another program holds its
// lock, the disk is full): each is held, in memory and in a small file beside
// the database written whole at every change, so that a quit or a crash keeps
// it; the held matches are stored, oldest first and each once, as soon as the
// database takes them: at the next finish, on a retry that waits longer after
// each refusal, and at the next start. The window is told what waits and why.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/timer_queue.hpp"
#include "stats/finalize.hpp"
#include "stats/history.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {

// The file beside stats.db.
inline constexpr std::string_view kHeldMatchesFileName = "stats-held.json";
// Announced whenever what waits changes, with `HeldMatchesView`.
inline constexpr const char* kHeldMatchesEvent = "stats:held";
// The retries: the first after this long, each later one after twice the
// wait before, at most the longest.
inline constexpr std::chrono::seconds kHeldFirstRetry{2};
inline constexpr std::chrono::seconds kHeldLongestRetry{60};
// How long a finish from the game and a retry wait for another process's
// lock: a refused finish is held and tried again, so the game link and the
// window are not kept waiting for the database.
inline constexpr int kHeldBusyMs = 500;
// At most this many matches are held; a finish beyond it is refused in words
// (a database refusing that many matches is not coming back by itself).
inline constexpr std::size_t kMaxHeldMatches = 200;

constexpr auto json_record(const FinalizeArgs*) {
    using R = FinalizeArgs;
    return qivo::record("FinalizeArgs", qivo::field("map", &R::map), qivo::field("mode", &R::mode),
                        qivo::field("kills", &R::kills), qivo::field("deaths", &R::deaths),
                        qivo::field("assists", &R::assists), qivo::field("mvps", &R::mvps),
                        qivo::field("score", &R::score), qivo::field("scoreSelf", &R::score_self),
                        qivo::field("scoreEnemy", &R::score_enemy), qivo::field("result", &R::result),
                        qivo::field("tiltStreak", &R::tilt_streak), qivo::field("tiltEnabled", &R::tilt_enabled),
                        qivo::field("tiltWindow", &R::tilt_window),
                        qivo::field("unreadableFigures", &R::unreadable_figures));
}
constexpr auto json_record(const MatchInProgress*) {
    using R = MatchInProgress;
    return qivo::record("MatchInProgress", qivo::required("map", &R::map), qivo::required("mode", &R::mode),
                        qivo::required("sessionId", &R::session_id), qivo::required("startedAt", &R::started_at),
                        qivo::field("roundsPlayed", &R::rounds_played), qivo::field("roundsWon", &R::rounds_won),
                        qivo::field("totalDmg", &R::total_dmg), qivo::field("hsKills", &R::hs_kills),
                        qivo::field("firstRound", &R::first_round), qivo::field("killsBefore", &R::kills_before));
}
constexpr auto json_record(const LiveRatingReading*) {
    using R = LiveRatingReading;
    return qivo::record("LiveRatingReading", qivo::required("rating", &R::rating),
                        qivo::required("confidence", &R::confidence));
}
constexpr auto json_record(const FinishedMatch*) {
    using R = FinishedMatch;
    return qivo::record("FinishedMatch", qivo::required("figures", &R::figures), qivo::field("recorded", &R::recorded),
                        qivo::required("endedAt", &R::ended_at), qivo::field("reading", &R::reading),
                        qivo::field("players", &R::players));
}

// One held match as the file keeps it: the match, the database's refusal,
// and when it was first held.
struct HeldMatch {
    FinishedMatch match;
    std::string reason;
    std::int64_t held_at = 0;
};
constexpr auto json_record(const HeldMatch*) {
    using R = HeldMatch;
    return qivo::record("HeldMatch", qivo::required("match", &R::match), qivo::required("reason", &R::reason),
                        qivo::required("heldAt", &R::held_at));
}
struct HeldMatchesFile {
    std::vector<HeldMatch> matches;
};
constexpr auto json_record(const HeldMatchesFile*) {
    using R = HeldMatchesFile;
    return qivo::record("HeldMatchesFile", qivo::required("matches", &R::matches));
}

// Every waiting match, oldest first, and, when the file beside the database
// could not be written, why (the matches then live only as long as this run).
struct HeldMatchesView {
    std::vector<WaitingMatch> matches;
    std::optional<std::string> file_failure;
    bool operator==(const HeldMatchesView&) const = default;
};
constexpr auto json_record(const HeldMatchesView*) {
    using R = HeldMatchesView;
    return qivo::record("HeldMatchesView", qivo::required("matches", &R::matches),
                        qivo::field("fileFailure", &R::file_failure));
}

// Shared state: the held matches behind one lock, the file's path and the
// pending retry. Handed the database it stores into.
class HeldMatches : public std::enable_shared_from_this<HeldMatches> {
public:
    // What a run before this one held, read from `file` (none when it is
    // missing). A file that does not read is set aside beside it, with one
    // line, so that nothing in it is lost; the run starts with none held.
    static std::shared_ptr<HeldMatches> load(std::filesystem::path file, std::shared_ptr<StatsDb> db);

    HeldMatches(std::filesystem::path file, std::shared_ptr<StatsDb> db);

    // The finish the program took from the game: stored now, behind any
    // match held before it, or held with the database's refusal (each
    // statement waits up to `busy_timeout_ms` for another process's lock).
    // Figures no match can hold are refused (nothing is held).
    struct Finish {
        std::optional<FinalizeResult> stored;
        std::optional<std::string> failure;  // why it was not stored
        bool held = false;                   // it waits to be stored
    };
    Finish finish(app::App& app, MatchRecorder& recorder, const FinalizeArgs& args,
                  int busy_timeout_ms = kHeldBusyMs);

    // Stores the held matches, oldest first, until the database refuses
    // one (`options.busy_timeout_ms` is each statement's wait for another
    // process's lock; with `options.tell_others` off, as at a start, only the
    // window hears of them). The number stored. A retry is set up while any
    // still wait.
    std::size_t store_held(app::App& app, StoreOptions options);

    // Sets up the next retry, when matches wait and none is set up.
    void schedule_retry(app::App& app);
    // The program quits: no retry any more; what waits stays in the file.
    void stop(app::App& app);

    HeldMatchesView view() const;
    bool empty() const;

private:
    // Under mu_.
    void save_locked();
    HeldMatchesView view_locked() const;
    void announce(app::App& app) const;
    void retry(app::App& app);
    // Under store_mu_: holds `match`, refused with `reason`; false when no
    // more can be held.
    bool hold(app::App& app, FinishedMatch match, std::string reason);
    struct Drained {
        std::size_t stored = 0;
        std::optional<FinalizeResult> newest;
    };
    Drained drain(app::App& app, const StoreOptions& options);

    const std::filesystem::path file_;
    const std::shared_ptr<StatsDb> db_;
    // One store at a time, so that a match is never stored twice.
    std::mutex store_mu_;
    mutable std::mutex mu_;
    std::vector<HeldMatch> held_;
    std::optional<std::string> file_failure_;
    TimerQueue::TimerId timer_ = 0;
    std::chrono::seconds next_wait_ = kHeldFirstRetry;
    bool stopped_ = false;
};

}  // namespace qivo::stats
