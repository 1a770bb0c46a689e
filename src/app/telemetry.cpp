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

}  // namespace qivo::app
