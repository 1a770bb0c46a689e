#pragma once
// The local HTTP server's task: serves a router on a listening socket on a
// single-threaded runtime of its own, and binds anew whenever the rebind
// notifier fires.
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "game/http_router.hpp"
#include "game/rebind_notifier.hpp"

namespace qivo::game {

// What one request and the whole server may take; everything past these is
// refused before any work is done on it.
struct ServerLimits {
    // A larger body is answered 413 without being read.
    std::size_t body_limit = 2 * 1024 * 1024;
    // A larger request head is answered 431.
    std::size_t header_limit = 8 * 1024;
    // From the end of one request until the next one has been received in
    // full: a connection that stays silent is closed, one that sent part of
    // a request is answered 408.
    std::chrono::milliseconds request_timeout = std::chrono::seconds(60);
    // Once the first byte of a request is in, its head must follow within
    // this; a slower one is answered 408.
    std::chrono::milliseconds head_deadline = std::chrono::seconds(10);
    // A body must be in full within `body_deadline` of its head, and after
    // the first `body_grace` at no less than `body_min_rate` bytes a second
    // on average; a slower one is answered 408.
    std::chrono::milliseconds body_deadline = std::chrono::seconds(10);
    std::chrono::milliseconds body_grace = std::chrono::seconds(1);
    std::size_t body_min_rate = 64 * 1024;
    // Connections served at once. A new one over the bound takes the place of
    // the oldest connection that is waiting for a request or still receiving
    // one (never that of the newest connection a protecting route answered),
    // or is refused.
    std::size_t max_connections = 256;
    // Of those, what one address of another device may hold, and what is
    // kept for this PC's own peers (the game posts from loopback): another
    // device's connection over its share is refused, or takes the place of
    // its own oldest waiting one.
    std::size_t max_per_remote_address = 32;
    std::size_t loopback_reserve = 32;
    // An answer whose write makes no progress for this long ends its
    // connection (a peer that stops reading holds nothing for long).
    std::chrono::milliseconds write_stall = std::chrono::seconds(5);
    // The large bodies being received at once, summed, for this PC's own
    // peers and for other devices apart: a request whose body would pass the
    // bound is answered 503 before its body is read.
    std::size_t body_budget = 16 * 1024 * 1024;
    // A body from this PC of at most this many bytes takes nothing from the
    // budget and is never refused for room the large ones hold: the game's
    // posts are a few hundred KB at most. The connection bound bounds what
    // such bodies hold; other devices' bodies all count.
    std::size_t small_body = 512 * 1024;
    // How long accepting waits when the process has no descriptor left and
    // no idle connection to close.
    std::chrono::milliseconds descriptor_pause = std::chrono::milliseconds(100);
};

struct ServerLoop {
    // The listening socket bound at start (a non-blocking file descriptor),
    // or -1 to begin with a bind cycle.
    int listening_fd = -1;
    // The router, built afresh for every serving phase.
    std::function<Router()> build_router;
    // Address and port for the next bind cycle, read once per cycle.
    std::function<std::pair<std::string, std::uint16_t>()> bind_address;
    RebindNotifier* rebind = nullptr;
    Clock* clock = nullptr;
    // Called after 30 failed bind attempts, before the 3 s pause.
    std::function<void(const std::string& host, std::uint16_t port)> on_bind_cycle_failed;
    // Called with each newly bound port (tests wait on it).
    std::function<void(std::uint16_t port)> on_serving;
    // Whether LAN mode is on now. Every request must name this server in its
    // Host (127.0.0.1, localhost or [::1] with the port it reached; in LAN
    // mode also the address it reached) or is answered 421; one that comes
    // from a page of another origin (an Origin that is not this server's, a
    // Sec-Fetch-Site of cross-site or same-site) is answered 403 "forbidden
    // origin". Both are decided on the head alone. Unset: never LAN mode.
    std::function<bool()> lan_mode;
    // The origin of the program's own web views (no web page can send it),
    // let in beside the server's own; empty: none.
    std::string app_origin;
    ServerLimits limits;
};

// Runs until serving ends (its error is returned) or `stop` is requested
// (success).
Status run_server_loop(ServerLoop loop, std::stop_token stop);

// Whether `authority` ("host:port", a Host value or an Origin after
// "http://") names this server for a connection that reached it on
// local_address:port: 127.0.0.1, localhost or [::1], and in LAN mode the
// address reached too, each with that port. No other name is this server
// (a foreign name that resolves here is DNS rebinding).
bool names_this_server(std::string_view authority, std::string_view local_address, std::uint16_t port, bool lan_mode);

// Binds a listening TCP socket on host:port (non-blocking, SO_REUSEADDR).
Result<int> bind_listener(const std::string& host, std::uint16_t port);
// The local port of a bound socket, or nothing.
std::optional<std::uint16_t> local_port(int fd);

}  // namespace qivo::game
