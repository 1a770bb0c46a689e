#pragma once
// Waits, up to 20 s, until every asynchronous request of the app's runtime
// has been answered and its callback has returned, so a test sees what those
// requests led to before it stops the runtime.
#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/proxy_client.hpp"

namespace qivo::testing {

inline bool settle_requests(app::App& app) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app::requests_in_flight(app.runtime().io()) > 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace qivo::testing
