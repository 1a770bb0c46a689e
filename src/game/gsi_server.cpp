#include "game/gsi_server.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/json_flat.hpp"
#include "game/gsi_hooks.hpp"
#include "game/http_server.hpp"
#include "platform/elevated_runner.hpp"
#include "web/embedded_assets.hpp"

namespace qivo::game {

namespace {

constexpr auto kReclaimInterval = std::chrono::seconds(20);
constexpr auto kWatchdogInterval = std::chrono::seconds(2);
constexpr auto kStaleAfter = std::chrono::seconds(15);

}  // namespace

Router build_gsi_router(app::App& app, std::shared_ptr<GsiShared> gsi, const std::vector<RouteGroup>& groups) {
    Router router;
    Route game{"POST", "/",
               [&app, gsi](HttpRequest& req) {
                   // A body that does not even hold the token is refused
                   // before it is parsed: a post from anyone else costs the
                   // server no more than reading it.
                   if (gsi->token.empty() || req.body.find(gsi->token) == std::string::npos)
                       return HttpResponse::empty(403);
                   // Read once, into the flat form the merge walks; the
                   // core reader bounds the nesting, so that no later step
                   // (merge, copy, writer) meets a value too deep.
                   auto body = parse_json_flat(req.body);
                   if (!body) return HttpResponse::empty(400);
                   return HttpResponse::empty(handle_gsi_post(*gsi, app, *body));
               },
               nullptr};
    game.protects_connection = true;
    // The game posts from this PC (the integration file names 127.0.0.1):
    // with LAN mode on, another device's post is refused before its body.
    game.loopback_only = true;
    router.add(std::move(game));
    for (const auto& group : groups) router.merge(group());
    return router;
}

Status spawn_gsi_server(app::App& app, std::shared_ptr<GsiShared> gsi, int listening_fd,
                        std::vector<RouteGroup> groups) {
    return app.workers().spawn("gsi-server", [&app, gsi, listening_fd, groups = std::move(groups)](std::stop_token stop) {
        ServerLoop loop;
        loop.listening_fd = listening_fd;
        loop.build_router = [&app, gsi, groups] { return build_gsi_router(app, gsi, groups); };
        loop.bind_address = [gsi] {
            return std::make_pair(std::string(listen_host(gsi->lan_mode.load())), gsi->port.load());
        };
        loop.rebind = &gsi->rebind;
        loop.lan_mode = [gsi] { return gsi->lan_mode.load(); };
        loop.app_origin = std::string(web::kAssetOrigin);
        loop.clock = &app.clock();
        loop.on_bind_cycle_failed = [&app, gsi](const std::string&, std::uint16_t) {
            (void)app.shell().emit("gsi:connection", gsi_connection_payload("disconnected", gsi->port.load()));
        };
        (void)run_server_loop(std::move(loop), stop);
    });
}

void gsi_port_reclaimer(app::App& app, GsiShared& gsi, std::stop_token stop) {
    for (;;) {
        if (!app.clock().sleep_for(kReclaimInterval, stop)) return;
        if (gsi.port.load() == gsi.preferred_port) return;
        bool lan = gsi.lan_mode.load();
        auto probe = bind_listener(listen_host(lan), gsi.preferred_port);
        if (!probe) continue;
        ::close(*probe);
        // The firewall rule follows the listener to its new port (result ignored).
        if (lan) {
            if (auto runner = app.states().get<platform::ElevatedRunner>())
                (void)runner->run(platform::OpenLanRule{gsi.preferred_port});
        }
        gsi.port.store(gsi.preferred_port);
        gsi.rebind.notify();
        return;
    }
}

Status spawn_gsi_lan_rebinder(app::App& app, std::shared_ptr<GsiShared> gsi) {
    if (gsi->port.load() == gsi->preferred_port) return {};
    return app.workers().spawn("gsi-reclaim", [&app, gsi](std::stop_token stop) { gsi_port_reclaimer(app, *gsi, stop); });
}

void gsi_watchdog(app::App& app, GsiShared& gsi, std::stop_token stop) {
    while (app.clock().sleep_for(kWatchdogInterval, stop)) {
        bool stale;
        {
            std::lock_guard lock(gsi.last_post_mu);
            stale = gsi.last_post && app.clock().now() - *gsi.last_post > kStaleAfter;
        }
        if (!stale) continue;
        std::lock_guard connected(gsi.connected_mu);
        if (!gsi.connected) continue;
        gsi.connected = false;
        {
            std::lock_guard state(gsi.state_mu);
            *gsi.state = nlohmann::json::object();
        }
        announce(app, *game_hooks(app), "gsi:connection", "gsi_connection",
                 GsiConnectionPayload{"disconnected", gsi.port.load()});
    }
}

Status spawn_gsi_watchdog(app::App& app, std::shared_ptr<GsiShared> gsi) {
    return app.workers().spawn("gsi-watchdog", [&app, gsi](std::stop_token stop) { gsi_watchdog(app, *gsi, stop); });
}

}  // namespace qivo::game
