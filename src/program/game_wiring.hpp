#pragma once
// The game link's listeners: who reacts to a game post, to a multi-kill and
// to an event context being built, and which route groups the local server
// carries after the game's own.
#include <functional>
#include <memory>
#include <vector>

#include "game/http_router.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::obs {
struct ObsHub;
}
namespace qivo::streaming::hub {
struct DeckHub;
}
namespace qivo::lens {
struct LensHub;
}
namespace qivo::stats {
class MatchTracker;
}

namespace qivo::program {

// Registers the game link's hooks, filled with the listeners of the roster,
// the streaming features, the match `tracker` (when there is one) and the
// highlight log in the order their effects come. Before the local server
// serves; a second call does nothing.
void wire_game(app::App& app, std::shared_ptr<stats::MatchTracker> tracker = nullptr);

struct LocalHubs {
    std::shared_ptr<streaming::obs::ObsHub> obs;
    std::shared_ptr<streaming::hub::DeckHub> deck;
    std::shared_ptr<lens::LensHub> lens;
};

// The route groups the local server carries after the game's own, in this
// order: the OBS hub's, the deck's and the lens hub's; those of an absent
// hub answer 503.
std::vector<std::function<game::Router()>> local_route_groups(app::App& app, LocalHubs hubs);

}  // namespace qivo::program
