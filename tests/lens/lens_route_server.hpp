#pragma once
// The lens routes served by the program's own server loop on an ephemeral
// loopback port, on a thread of their own, until the server is destroyed;
// the game link's shared state is registered with that port.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "game/rebind_notifier.hpp"
#include "lens/lens_hub.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::lens {

class LensRouteServer {
public:
    // `routes` builds the router each time the loop asks; by default the
    // lens routes of `hub` as it stands then.
    LensRouteServer(app::App& app, const std::shared_ptr<LensHub>& hub, Clock* clock = nullptr,
                    std::function<game::Router()> routes = {}) {
        auto fd = game::bind_listener("127.0.0.1", 0);
        EXPECT_TRUE(fd.has_value());
        port_ = *game::local_port(*fd);
        app.states().put(std::make_shared<game::GsiShared>("gsi", port_, false));
        game::ServerLoop loop;
        loop.listening_fd = *fd;
        loop.build_router = routes ? std::move(routes) : std::function<game::Router()>([&app, &hub] {
            return lens_routes(app, hub);
        });
        loop.bind_address = [port = port_] { return std::make_pair(std::string("127.0.0.1"), port); };
        loop.rebind = &rebind_;
        if (clock) loop.clock = clock;
        server_ = std::jthread([loop = std::move(loop)](std::stop_token stop) mutable {
            (void)game::run_server_loop(std::move(loop), stop);
        });
    }
    ~LensRouteServer() {
        server_.request_stop();
        server_.join();
    }
    LensRouteServer(const LensRouteServer&) = delete;
    LensRouteServer& operator=(const LensRouteServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    game::RebindNotifier rebind_;
    std::jthread server_;
};

// One lens "L1" of group "G" in the catalogue and a manual trigger "m" that
// picks it, with no cooldown, in the configuration of `state`.
inline void seed_one_manual_lens(streaming::engine::StreamingState& state) {
    {
        std::lock_guard lock(state.lens_catalog.entries.mu);
        state.lens_catalog.entries.value = {{"L1", "G", "One", "", ""}};
    }
    auto config = streaming::config::seed_streaming_defaults(streaming::config::default_streaming_config());
    config.lenses.categories = {{"G", "Group", 0, false, false}};
    LensManualTrigger manual;
    manual.id = "m";
    manual.enabled = true;
    manual.pick = {LensPickKind::specific, "L1", ""};
    config.lenses.manual_triggers = {manual};
    std::lock_guard lock(state.config_cache.mu);
    state.config_cache.value = std::move(config);
}

}  // namespace qivo::lens
