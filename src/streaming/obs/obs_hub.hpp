#pragma once
// The OBS browser-source overlay hub: its shared state, its routes on the
// local server, and the event-plus-broadcast used by the game link.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "game/http_router.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::obs {

struct ObsHub {};

// Creates and registers the hub.
std::shared_ptr<ObsHub> init_obs_hub(app::App& app);

// "/obs", "/obs/ws", "/assets/*path".
game::Router obs_hub_router(app::App& app, std::shared_ptr<ObsHub> hub);

// Emits `event` to the front end and broadcasts the same payload to the OBS
// hub's clients as message type `hub_type`.
void emit_and_broadcast(app::App& app, std::string_view event, std::string_view hub_type, std::string payload_json);

// Sends {"type": type, "payload": payload} to the overlay pages only, with
// no front-end event. Until the hub has clients the call is only noted for
// tests.
void broadcast_to_obs(app::App& app, std::string_view type, const nlohmann::json& payload);

// The number of overlay pages listening to the hub's broadcasts. None until
// the hub has clients (a test may script the count).
std::size_t obs_hub_receiver_count(app::App& app, ObsHub& hub);

// Sends {"type": type, "payload": payload} to every connected overlay page.
// Until the hub has clients the call is only noted for tests.
void obs_hub_broadcast(app::App& app, ObsHub& hub, std::string_view type, const nlohmann::json& payload);

// Runs a command line elevated (the LAN firewall rule); its result is only
// reported.
int run_elevated_cmd(app::App& app, const std::string& args);

}  // namespace qivo::streaming::obs
