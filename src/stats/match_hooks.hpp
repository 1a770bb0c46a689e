#pragma once
// What the rest of the program hears of a match: its begin, its finish and
// its drop, and the one question the finish asks (the players met). The
// statistics own these lists; the program fills them once at set-up, and
// each list runs its listeners in the order they were added, at the point
// where the statistics code reaches that happening.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "game/event_context.hpp"
#include "stats/encounters.hpp"
#include "stats/session_summary.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {

// A match has begun (the recorder holds it, the database lock is let go).
struct MatchBegun {
    std::int64_t session_id = 0;
    // The game's figures only: what "match_start" and the prediction get.
    game::EventContext context;
    // The same, completed with the session's figures and the newest stored
    // rating: what the channel title gets.
    game::EventContext channel;
};

// A match has been stored and read back (the database lock is let go).
struct MatchFinished {
    // The stored row, its session and the tilt check, as the front end gets them.
    const FinalizeResult& result;
    bool win = false;
    bool loss = false;  // neither: a tie or any other result text
    // The moments of a win or a loss, in the order they fire, each with its
    // own copy of `context`; none for any other result.
    std::vector<std::string_view> moments;
    // The match-end context (a win or a loss only).
    std::optional<game::EventContext> context;
    bool personal_best = false;
    // The channel context (result "Win", "Loss" or "Tie").
    const game::EventContext& channel;
    // The match recap for the stream hub.
    const nlohmann::json& recap;
};

// The other players a listing of the game's console named, and how many of
// them it named only by a name, with no SteamID known to keep them by.
struct ListedPlayers {
    std::int64_t others = 0;
    std::int64_t name_only = 0;
};

struct MatchHooks {
    std::vector<std::function<void(app::App&, const MatchBegun&)>> begun;
    // Told that the match is over, before the front end hears of it.
    std::vector<std::function<void(app::App&, const MatchFinished&)>> finished;
    // Run once the front end has heard of the finish.
    std::vector<std::function<void(app::App&, const MatchFinished&)>> announced;
    // The match in progress was dropped without a row.
    std::vector<std::function<void(app::App&)>> abandoned;
    // The players of `map` met in the match just stored; none when unset.
    std::function<std::vector<EncounterPlayer>(app::App&, std::string_view map)> players_of_map;
    // What the game's console listed of the players of `map` (without that
    // listing the players met are not known); none when unset.
    std::function<std::optional<ListedPlayers>(app::App&, std::string_view map)> players_listed;
};

// Run the registered lists (nothing when no `MatchHooks` is registered).
void tell_match_begun(app::App& app, const MatchBegun& begun);
void tell_match_finished(app::App& app, const MatchFinished& finished);
void tell_match_announced(app::App& app, const MatchFinished& finished);
void tell_match_abandoned(app::App& app);
std::vector<EncounterPlayer> players_met(app::App& app, std::string_view map);
std::optional<ListedPlayers> players_listed(app::App& app, std::string_view map);

}  // namespace qivo::stats
