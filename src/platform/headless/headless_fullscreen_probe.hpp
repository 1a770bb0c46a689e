#pragma once
#include <atomic>
#include <cstddef>

#include "platform/fullscreen_probe.hpp"

namespace qivo::platform {

// Answers what the test set (false at first) and counts the queries.
class HeadlessFullscreenProbe final : public FullscreenProbe {
public:
    bool exclusive_fullscreen_running() override {
        ++calls_;
        return exclusive_.load();
    }
    void set_exclusive(bool on) { exclusive_.store(on); }
    std::size_t calls() const { return calls_.load(); }

private:
    std::atomic<bool> exclusive_{false};
    std::atomic<std::size_t> calls_{0};
};

}  // namespace qivo::platform
