#pragma once
// Usage reports: what other subsystems call of them.
#include <optional>
#include <string>

#include "core/result.hpp"

namespace qivo::app {

class App;

// Keeps the user's own SteamID64 as the game reports it (the provider's
// steamid of every accepted post).
void remember_own_steam_id(App& app, std::optional<std::string> steam_id);

// Routes thread failures to the crash report.
void install_panic_hook(App& app);
// Starts the usage-report loop.
Status start_usage_reports(App& app);

}  // namespace qivo::app
