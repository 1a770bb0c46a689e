#include "streaming/bot/leaderboard.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::bot {

// The leaderboard comes with the viewer ledger; until then the push is only
// noted.
void push_leaderboard_to_overlay(app::App& app) { app::note_stand_in(app, "push_leaderboard_to_overlay"); }

}  // namespace qivo::streaming::bot
