// Stand-in until the roster is built: it notes its call and answers the
// players a test scripts (a JSON array of player records), else none.
#include "scout/roster_players.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

namespace qivo::scout {

std::vector<stats::EncounterPlayer> roster_players_for_map(app::App& app, std::string_view map) {
    app::note_stand_in(app, "roster_players_for_map",
                       [&] { return nlohmann::json::array({std::string(map)}).dump(); });
    auto answer = app::stand_in_answer(app, "roster_players_for_map");
    if (!answer) return {};
    auto players = read_json_text<std::vector<stats::EncounterPlayer>>(*answer);
    return players ? std::move(*players) : std::vector<stats::EncounterPlayer>{};
}

}  // namespace qivo::scout
