#pragma once
// The front end's commands of the scoreboard reader: the live rating, a test
// reading of the scoreboard, and starting the roster's reading over.
#include <string>

#include "core/result.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::scout {

// The live rating as {"rating": integer or null, "confidence": n, "map": s}.
std::string scoreboard_live_rating(app::App& app);

// Captures a burst (5 pictures 120 ms apart, the overlay kept out), reads
// it with the debug files on and without counting an attempt, and returns
// the record's JSON text, also kept as "qivo_scoreboard.json".
Result<std::string> scoreboard_test_scan(app::App& app);

void bind_scoreboard_commands(app::Dispatcher& d);

}  // namespace qivo::scout
