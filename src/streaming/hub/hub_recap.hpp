#pragma once
// The stream hub's end-of-match recap.
#include <string>

namespace qivo::app {
class App;
}

namespace qivo::streaming::hub {

// Keeps the recap (a JSON object text) for the hub session and broadcasts it
// to the overlay pages, when the hub recap is switched on.
void publish_hub_recap(app::App& app, std::string recap_json);

}  // namespace qivo::streaming::hub
