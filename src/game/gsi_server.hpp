#pragma once
// The game link's threads: the local HTTP server (game-state route plus the
// OBS, deck and lens routes), the port reclaimer and the watchdog.
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>

#include "core/result.hpp"
#include "game/http_router.hpp"
#include "game/gsi_post.hpp"
#include "game/gsi_shared.hpp"

namespace qivo::streaming::obs {
struct ObsHub;
}
namespace qivo::streaming::hub {
struct DeckHub;
}
namespace qivo::lens {
struct LensHub;
}

namespace qivo::game {

struct GsiHubs {
    std::shared_ptr<streaming::obs::ObsHub> obs;
    std::shared_ptr<streaming::hub::DeckHub> deck;
    std::shared_ptr<lens::LensHub> lens;
};

// POST "/" first, then the OBS, deck and lens route groups.
Router build_gsi_router(app::App& app, std::shared_ptr<GsiShared> gsi, const GsiHubs& hubs);

Status spawn_gsi_server(app::App& app, std::shared_ptr<GsiShared> gsi, int listening_fd, GsiHubs hubs);
// Starts the port reclaimer, only when the current port is not the preferred one.
Status spawn_gsi_lan_rebinder(app::App& app, std::shared_ptr<GsiShared> gsi);
Status spawn_gsi_watchdog(app::App& app, std::shared_ptr<GsiShared> gsi);

// The thread bodies.
void gsi_port_reclaimer(app::App& app, GsiShared& gsi, std::stop_token stop);
void gsi_watchdog(app::App& app, GsiShared& gsi, std::stop_token stop);

}  // namespace qivo::game
