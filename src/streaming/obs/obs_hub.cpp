#include "streaming/obs/obs_hub.hpp"

#include "app/app.hpp"

namespace qivo::streaming::obs {

std::shared_ptr<ObsHub> init_obs_hub(app::App& app) {
    auto hub = std::make_shared<ObsHub>();
    app.states().put(hub);
    return hub;
}

// The overlay pages come with the OBS hub itself; until then it serves no
// route and has no clients to broadcast to.
game::Router obs_hub_router(app::App&, std::shared_ptr<ObsHub>) { return {}; }

void emit_and_broadcast(app::App& app, std::string_view event, std::string_view, const std::string& payload_json) {
    (void)app.shell().emit(event, payload_json);
}

// There is no firewall rule to add on this platform.
int run_elevated_cmd(app::App&, const std::string&) { return 0; }

}  // namespace qivo::streaming::obs
