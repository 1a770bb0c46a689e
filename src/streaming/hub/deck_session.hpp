#pragma once
// One deck device's WebSocket session (deck_session.cpp): kept apart from
// the deck's routes so that only that file compiles the session's
// coroutines.
#include <memory>
#include <string>

namespace qivo::app {
class App;
}
namespace qivo::game {
struct WsUpgrade;
}

namespace qivo::streaming::hub {

class DeckHub;

// Serves the device of upgrade `up` on the runtime until it leaves: a place
// among the deck's sockets (the upgrade is answered 503 when none is left),
// its listing, the snapshot, what is sent to it, and its messages. It ends
// when the hub's token is renewed after `token_era`.
void serve_deck_device(app::App& app, const std::shared_ptr<DeckHub>& hub, std::shared_ptr<game::WsUpgrade>& up,
                       std::uint64_t token_era, std::string device_id, std::string name);

}  // namespace qivo::streaming::hub
