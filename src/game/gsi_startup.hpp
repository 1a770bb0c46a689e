#pragma once
// The game link's start-up: the token kept across runs, the LAN flag, the
// listener on 42775 (or a port the system picks), the `gsi` settings key
// written back, and GsiShared registered.
#include <memory>
#include <optional>

#include "game/gsi_shared.hpp"

namespace qivo::platform {
class SettingsStore;
}

namespace qivo::game {

struct GameLink {
    std::shared_ptr<GsiShared> gsi;
    int listening_fd = -1;
};

// Runs the start-up sequence with the settings store (null when it could not
// be opened: a new token, nothing read or written). Nothing when the
// listener could not be bound; the reason is on standard error.
// `bind` stands for bind_gsi_listener (tests make it fail).
using GsiBinder = Result<int> (*)(std::uint16_t port, bool lan_mode);
std::optional<GameLink> start_gsi_listener(app::App& app, platform::SettingsStore* store,
                                           std::uint16_t preferred_port = kPreferredGsiPort,
                                           GsiBinder bind = bind_gsi_listener);

}  // namespace qivo::game
