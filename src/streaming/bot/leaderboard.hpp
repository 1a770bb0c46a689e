#pragma once
// The viewer leaderboard as the overlay pages show it.
#include <nlohmann/json_fwd.hpp>

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// Sends the current leaderboard to the overlay pages when one is connected.
void push_leaderboard_to_overlay(app::App& app);

// The current leaderboard: {"currencyName", the ten earner and spender
// lists, "sessionStart"}.
nlohmann::json build_leaderboard(app::App& app);

}  // namespace qivo::streaming::bot
