/*
 * Answers key queries from a set of codes that a test fills, and counts them in an atomic that is
 * read without the mutex.
 */
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>

#include "platform/key_state.hpp"

namespace qivo::platform {

// The keys a test holds down (none at first); counts the queries.
class HeadlessKeyState final : public KeyState {
public:
    bool is_down(std::uint16_t virtual_key) override {
        ++queries_;
        std::lock_guard lock(mu_);
        return down_.contains(virtual_key);
    }
    void set_down(std::uint16_t virtual_key, bool down) {
        std::lock_guard lock(mu_);
        // The set holds a code once, so after two presses of 32 a single release makes is_down(32)
        // false.
        if (down)
            down_.insert(virtual_key);
        else
            down_.erase(virtual_key);
    }
    std::size_t queries() const { return queries_.load(); }

private:
    std::mutex mu_;
    std::set<std::uint16_t> down_;
    std::atomic<std::size_t> queries_{0};
};

}  // namespace qivo::platform
