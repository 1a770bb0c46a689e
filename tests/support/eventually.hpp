#pragma once
// Waits in real time, up to 10 s (or `within`), until a condition another
// thread brings about holds.
#include <chrono>
#include <functional>
#include <thread>

namespace qivo::testing {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::steady_clock::duration within = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace qivo::testing
