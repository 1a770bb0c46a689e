#include "streaming/hub/deck_hub.hpp"

#include "app/app.hpp"

namespace qivo::streaming::hub {

std::shared_ptr<DeckHub> init_deck_hub(app::App& app) {
    auto hub = std::make_shared<DeckHub>();
    app.states().put(hub);
    return hub;
}

// The deck pages come with the deck companion itself.
game::Router deck_hub_router(app::App&, std::shared_ptr<DeckHub>) {
    return game::not_available_routes({"/deck", "/deck/ws"}, "the deck is not available");
}

}  // namespace qivo::streaming::hub
