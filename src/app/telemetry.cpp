#include "app/telemetry.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

namespace qivo::app {

// Stand-in until usage reports are built: notes the call only.
void remember_own_steam_id(App& app, std::optional<std::string> steam_id) {
    note_stand_in(app, "remember_own_steam_id", [&] {
        return nlohmann::json::array({steam_id ? nlohmann::json(*steam_id) : nlohmann::json()}).dump();
    });
}

// Usage and crash reports come with their own work; until then thread
// failures are only written to standard error and no report loop runs.
void install_panic_hook(App&) {}
Status start_usage_reports(App&) { return {}; }

}  // namespace qivo::app
