#pragma once
// The game link's threads: the local HTTP server (game-state route plus the
// routes the other rooms add), the port reclaimer and the watchdog.
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "core/result.hpp"
#include "game/http_router.hpp"
#include "game/gsi_post.hpp"
#include "game/gsi_shared.hpp"

namespace qivo::game {

// Builds one group of routes the local server carries after the game's own
// (the OBS, deck and lens hubs each add theirs at set-up); called each time
// the server binds.
using RouteGroup = std::function<Router()>;

// POST "/" first, then the groups in their order.
Router build_gsi_router(app::App& app, std::shared_ptr<GsiShared> gsi, const std::vector<RouteGroup>& groups);

Status spawn_gsi_server(app::App& app, std::shared_ptr<GsiShared> gsi, int listening_fd,
                        std::vector<RouteGroup> groups);
// Starts the port reclaimer, only when the current port is not the preferred one.
Status spawn_gsi_lan_rebinder(app::App& app, std::shared_ptr<GsiShared> gsi);
Status spawn_gsi_watchdog(app::App& app, std::shared_ptr<GsiShared> gsi);

// The thread bodies.
void gsi_port_reclaimer(app::App& app, GsiShared& gsi, std::stop_token stop);
void gsi_watchdog(app::App& app, GsiShared& gsi, std::stop_token stop);

}  // namespace qivo::game
