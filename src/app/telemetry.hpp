#pragma once
// Usage reports: what other subsystems call of them.
#include <optional>
#include <string>

namespace qivo::app {

class App;

// Keeps the user's own SteamID64 as the game reports it (the provider's
// steamid of every accepted post).
void remember_own_steam_id(App& app, std::optional<std::string> steam_id);

}  // namespace qivo::app
