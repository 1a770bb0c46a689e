#pragma once
// The overlay hub's routes on the local server ("/obs", "/obs/ws",
// "/assets/*path"; the router itself is obs_hub_router), the built-in
// overlay page, the front-end files served to browsers, and the snapshot a
// page receives first.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "game/http_router.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::obs {

// The file at `path` ("/obs.html", "/assets/app.js"), tried as it is, with
// ".html" and with "/index.html" appended, answered 200 with its type and
// "cache-control: no-store"; none when there is no such file; 500 with the
// reason when its type cannot be sent as a header. `path` is taken as
// already decoded.
std::optional<game::HttpResponse> serve_embedded_asset(app::App& app, std::string_view path);

// Whether the lens page ("/lens.html") is among the front-end files.
bool has_lens_page_asset(app::App& app);

struct ObsHub;

// Overlay page sockets open at once; one more upgrade is answered 503.
inline constexpr std::size_t kObsMaxSessions = 64;
// The largest message a page may send (it sends none the hub needs); a
// larger one closes its socket.
inline constexpr std::size_t kObsPageMessageMax = 64 * 1024;

// Serves one overlay page socket on the runtime: counts it, sends the
// snapshot, then relays every overlay message until the page leaves, falls
// more than a channel's worth behind, or stops reading for the hub's write
// bound.
// Answers 503 when kObsMaxSessions sockets are open already.
// It ends when the hub's token is renewed after `token_era`.
void run_obs_client_session(app::App& app, std::shared_ptr<ObsHub> hub, bool preview, std::uint64_t token_era,
                            std::shared_ptr<game::WsUpgrade> up);

// What a page receives first: game state, streaming state, HUD, switches.
nlohmann::json build_obs_snapshot(app::App& app);

// A page that connects to one of this server's sockets (at the page's own
// host, with the page's own "token" query value), reconnects with a growing
// delay, and logs each message it brings: what the overlay and lens routes
// serve when the front end carries no page of their own.
struct SocketLogPage {
    std::string_view title;           // also the status box's label
    std::string_view background;      // the page's
    std::string_view log_background;  // the log box's; empty: none
    std::string_view socket_path;     // "/obs/ws"
    std::string_view on_open = {};    // script lines run on each connection
};
std::string socket_log_page(const SocketLogPage& page);

// The page served on "/obs" when the front end has none of its own.
std::string_view builtin_obs_page();

}  // namespace qivo::streaming::obs
