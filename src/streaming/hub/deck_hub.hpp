#pragma once
// The deck companion: its shared state and its routes on the local server.
#include <memory>

#include "game/http_router.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::hub {

struct DeckHub {};

std::shared_ptr<DeckHub> init_deck_hub(app::App& app);
// "/deck", "/deck/ws".
game::Router deck_hub_router(app::App& app, std::shared_ptr<DeckHub> hub);

}  // namespace qivo::streaming::hub
