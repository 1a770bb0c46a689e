#include "lens/lens_hub.hpp"

#include "app/app.hpp"

namespace qivo::lens {

std::shared_ptr<LensHub> load_lens_hub(app::App& app) {
    auto hub = std::make_shared<LensHub>();
    app.states().put(hub);
    return hub;
}

// The lens pages come with the lens hub itself.
game::Router lens_routes(app::App&, std::shared_ptr<LensHub>) {
    return game::not_available_routes(
        {"/lens", "/lens/ws", "/lens/idle", "/lens/view", "/lens/bridge", "/setup", "/lens/snapapi/*method"},
        "the lens pages are not available");
}

}  // namespace qivo::lens
