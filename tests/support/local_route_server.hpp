#pragma once
// The program's local server with every route group (the game's posts, the
// overlay, the deck and the lens) as the tests of who may reach it build
// it: the application with the streaming state and the three hubs, their
// tokens, and the server on a listener the test bound.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "app/app.hpp"
#include "core/result.hpp"
#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "lens/lens_hub.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/game_wiring.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/deck_hub.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::testing {

class LocalRouteServer {
public:
    static constexpr const char* kGsiToken = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kObsToken = "11111111111111111111111111111111";
    static constexpr const char* kDeckToken = "22222222222222222222222222222222";
    static constexpr const char* kLensToken = "33333333333333333333333333333333";

    LocalRouteServer() = default;
    ~LocalRouteServer() { app_.shutdown(); }
    LocalRouteServer(const LocalRouteServer&) = delete;
    LocalRouteServer& operator=(const LocalRouteServer&) = delete;

protected:
    // The streaming state and the overlay, deck and lens hubs, in the
    // application's states.
    void put_hubs() {
        app_.states().put(streaming::engine::streaming_state_new());
        app_.states().put(obs_);
        app_.states().put(deck_);
        app_.states().put(lens_);
    }
    // Serves every route group on the listening socket `fd`, LAN mode as
    // given; the server's failure to start when it cannot.
    Status serve(int fd, bool lan_mode) {
        auto port = game::local_port(fd);
        if (!port) return fail("the listener has no port");
        port_ = *port;
        gsi_ = std::make_shared<game::GsiShared>(kGsiToken, port_, lan_mode);
        app_.states().put(gsi_);
        return game::spawn_gsi_server(app_, gsi_, fd, program::local_route_groups(app_, {obs_, deck_, lens_}));
    }

    TempDir tmp_;
    ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").c_str()};
    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}};
    std::shared_ptr<streaming::obs::ObsHub> obs_ = std::make_shared<streaming::obs::ObsHub>(kObsToken, true, true, true);
    std::shared_ptr<streaming::hub::DeckHub> deck_ =
        std::make_shared<streaming::hub::DeckHub>(kDeckToken, true, std::set<std::string, std::less<>>{});
    std::shared_ptr<lens::LensHub> lens_ = lens::new_lens_hub(kLensToken, false);
    std::shared_ptr<game::GsiShared> gsi_;
    std::uint16_t port_ = 0;
};

}  // namespace qivo::testing
