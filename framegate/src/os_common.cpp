#include <atomic>

#include "os.hpp"

namespace framegate::os {

namespace {
std::atomic<const TimeSource*> g_installed{nullptr};
}

const TimeSource& timeSource() {
    const TimeSource* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : systemTime();
}

void installTimeSource(const TimeSource* source) { g_installed.store(source, std::memory_order_release); }

}  // namespace framegate::os
