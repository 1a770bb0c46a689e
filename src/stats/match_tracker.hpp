#pragma once
// The match recorded from the game's posts, followed by the program itself
// so that a match is kept whether or not a window is open: a map that starts
// begins a match, each round that ends is recorded, and the end of the map
// finishes it with the player's final figures.
//
// The game sends the final score one post after the map's phase turned to
// "gameover": that first post still holds the team scores before the last
// round, though its map round already counts that round and its round block
// names the side that won it. A gameover post whose scores add up to the
// map round is the final score and finishes the match at once. One that
// lacks the last round is held while the score settles (a later gameover
// post with the same figures, the map leaving gameover, a short wait without
// a change, or the program's quit); a match finished from it counts the last
// round for its winner when that post names one.
//
// A match the program joins while it is played (started or restarted
// mid-match) is recorded from the next round on and says so; its rounds
// are still its score's. A figure no match can hold is never stored: a
// round's is left out with its round, a final one gives way to the last
// readable one, or, with none, the match is stored without it and left out
// of the totals.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "core/timer_queue.hpp"
#include "stats/finalize.hpp"
#include "stats/match_figures.hpp"
#include "stats/held_matches.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {
struct GsiPost;
}

namespace qivo::stats {

// Announced whenever the recording changes: the match being recorded (or
// just finished) as `RecordingPayload`.
inline constexpr const char* kRecordingEvent = "stats:recording";
// How long figures that lack the final score are held without a change
// before they count as settled (the game may post nothing more once the
// match is over, e.g. when the player leaves at once).
inline constexpr std::chrono::seconds kScoreSettleWait{6};
// The session gap when the user has not chosen one, and the settings key of
// the user's choice (minutes).
inline constexpr std::int64_t kDefaultSessionGapMin = 30;
inline constexpr const char* kSessionGapKey = "historySessionGapMin";
// The tilt check run at each finish.
inline constexpr std::int64_t kTrackerTiltStreak = 3;
inline constexpr std::int64_t kTrackerTiltWindow = 5;

// What the front end is told of the recording.
struct RecordingPayload {
    std::string map;
    std::string mode;
    std::int64_t rounds = 0;
    // The first round recorded, when the program joined the match late.
    std::optional<std::int64_t> from_round;
    bool finished = false;
    // Once finished and stored: the match's id, the players met that were
    // recorded, whether a rating reading was kept, and whether the game's
    // console listed the players of this map: how many others it listed and
    // how many of them only by a name (those are not recorded).
    std::optional<std::int64_t> match_id;
    std::optional<std::int64_t> players_met;
    std::optional<bool> rating_read;
    std::optional<bool> status_listed;
    std::optional<std::int64_t> players_listed;
    std::optional<std::int64_t> players_name_only;
    // The finish could not be stored: the program's error text.
    std::optional<std::string> failure;
    // The finish waits to be stored (`stats:held` tells what waits).
    std::optional<bool> held;
    bool operator==(const RecordingPayload&) const = default;
};
constexpr auto json_record(const RecordingPayload*) {
    using R = RecordingPayload;
    return qivo::record("RecordingPayload", qivo::required("map", &R::map), qivo::required("mode", &R::mode),
                        qivo::required("rounds", &R::rounds), qivo::field("fromRound", &R::from_round),
                        qivo::required("finished", &R::finished),
                        qivo::field("matchId", &R::match_id), qivo::field("playersMet", &R::players_met),
                        qivo::field("ratingRead", &R::rating_read), qivo::field("statusListed", &R::status_listed),
                        qivo::field("playersListed", &R::players_listed),
                        qivo::field("playersNameOnly", &R::players_name_only),
                        qivo::field("failure", &R::failure), qivo::field("held", &R::held));
}

// The player's figures of the map as the post shows them, when the post is
// the player's own and names the player's team: what a finish would store,
// before they are checked (drop_impossible_figures). `changed`, when given,
// is told when the map's name or mode was held to its form.
std::optional<FinalizeArgs> final_figures(const nlohmann::json& merged, const std::string& own_team,
                                          std::string* changed = nullptr);

// Whether the post's team scores already count the map's last round (they
// add up to the map round).
bool score_counts_last_round(const nlohmann::json& merged);

// The figures with the post's last round counted for the side that won it,
// when the scores lack exactly that round and the post itself names its
// winner (`round_winner`: a winner the merged state kept from an earlier
// round does not count); as they are otherwise.
FinalizeArgs with_last_round(FinalizeArgs figures, const nlohmann::json& merged, const std::string& own_team,
                             std::optional<std::string_view> round_winner);

// Shared state: the recording in progress. Every change runs under one lock,
// the database work included, so a begin, a round and a finish never cross
// and a match is finished once.
class MatchTracker {
public:
    // `held` keeps the finishes the database does not take; without it
    // such a finish is only said, in the log and to the window.
    explicit MatchTracker(std::shared_ptr<HeldMatches> held = nullptr) : held_matches_(std::move(held)) {}

    // One accepted post: the merged state's blocks that hooks read, and the
    // round's winner as the post itself names it (none when it names none).
    void follow(app::App& app, const nlohmann::json& merged, std::optional<std::string_view> round_winner);
    // The settle wait of `generation` ran out.
    void settle_timeout(app::App& app, std::uint64_t generation);
    // The program quits: a match held while its score settles is finished
    // now with the best figures there are; no held finish is retried after.
    void finish_held(app::App& app);

private:
    struct Pending {
        FinalizeArgs figures;  // as the post showed them
        FinalizeArgs best;     // what a finish without the settled score stores
        std::uint64_t generation = 0;
        TimerQueue::TimerId timer = 0;
    };
    void begin(app::App& app, const std::string& map, const std::string& mode, std::int64_t map_round,
               const nlohmann::json& merged);
    void hold(app::App& app, const nlohmann::json& merged, FinalizeArgs figures,
              std::optional<std::string_view> round_winner);
    void finish(app::App& app);
    void announce(app::App& app) const;
    // One diagnostics line for a post whose figures no match can hold, once
    // per kind of figure and match (every post of a map with an impossible
    // name holds it again).
    enum class Held : unsigned { name = 1, round = 2, final = 4 };
    void note_held(Held kind, const std::string& what);

    std::mutex mu_;
    bool active_ = false;
    bool finished_ = false;
    std::string map_;
    std::string mode_;
    std::int64_t rounds_ = 0;
    std::int64_t last_round_ = -1;
    std::string own_team_;
    ReadableFigures readable_;  // the last of each figure a match can hold
    std::optional<Pending> pending_;
    std::uint64_t generation_ = 0;
    RecordingPayload last_;
    unsigned noted_ = 0;  // the kinds of `Held` told of this match
    const std::shared_ptr<HeldMatches> held_matches_;
};


}  // namespace qivo::stats
