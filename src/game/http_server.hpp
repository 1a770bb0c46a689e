#pragma once
// The local HTTP server's task: serves a router on a listening socket on a
// single-threaded runtime of its own, and binds anew whenever the rebind
// notifier fires.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "game/http_router.hpp"
#include "game/rebind_notifier.hpp"

namespace qivo::game {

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
    std::size_t body_limit = 16 * 1024 * 1024;
};

// Runs until serving ends (its error is returned) or `stop` is requested
// (success).
Status run_server_loop(ServerLoop loop, std::stop_token stop);

// Binds a listening TCP socket on host:port (non-blocking, SO_REUSEADDR).
Result<int> bind_listener(const std::string& host, std::uint16_t port);
// The local port of a bound socket, or nothing.
std::optional<std::uint16_t> local_port(int fd);

}  // namespace qivo::game
