#pragma once
// The viewer leaderboard as the overlay pages show it.

namespace qivo::app {
class App;
}

namespace qivo::streaming::bot {

// Sends the current leaderboard to the overlay pages when one is connected.
void push_leaderboard_to_overlay(app::App& app);

}  // namespace qivo::streaming::bot
