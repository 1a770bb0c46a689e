#include "streaming/bot/leaderboard.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::bot {

// The leaderboard comes with the viewer ledger's rankings; until then the
// push is only noted.
void push_leaderboard_to_overlay(app::App& app) { app::note_stand_in(app, "push_leaderboard_to_overlay"); }

// Until the rankings exist, the empty leaderboard.
nlohmann::json build_leaderboard(app::App& app) {
    app::note_stand_in(app, "build_leaderboard");
    nlohmann::json out = nlohmann::json::object();
    out["currencyName"] = "";
    for (const char* side : {"earners", "spenders"})
        for (const char* window : {"AllTime", "Monthly", "Weekly", "Daily", "Session"})
            out[std::string(side) + window] = nlohmann::json::array();
    out["sessionStart"] = 0;
    return out;
}

}  // namespace qivo::streaming::bot
