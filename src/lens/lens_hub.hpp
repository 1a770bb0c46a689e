#pragma once
// The lens hub: its shared state and its routes on the local server.
#include <memory>

#include "game/http_router.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

struct LensHub {};

std::shared_ptr<LensHub> load_lens_hub(app::App& app);
// "/lens", "/lens/ws", "/lens/idle", "/lens/view", "/lens/bridge", "/setup",
// "/lens/snapapi/*method".
game::Router lens_routes(app::App& app, std::shared_ptr<LensHub> hub);

}  // namespace qivo::lens
