#pragma once
// The real program's game link, as a test that started the program finds it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "support/http_client.hpp"
#include "support/process.hpp"

namespace qivo::testing {

// The game link's port once the program answers on it (the fixed port, or
// the one the system gave when another program holds it).
inline std::optional<std::uint16_t> wait_for_game_link(ChildProcess& app) {
    using namespace std::chrono_literals;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        for (std::uint16_t port : listening_ports(app.pid())) {
            auto r = http_request(port, "POST", "/", "{}");
            if (r && r->status == 403) return port;  // the game route, asking for the token
        }
    }
    return std::nullopt;
}

}  // namespace qivo::testing
