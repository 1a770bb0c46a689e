/*
 * Keeps one shared registry behind a mutex, built on first use. Setting null makes the next read
 * build a new LinuxRegistry; earlier callers keep theirs alive.
 */
#include "platform/system_registry.hpp"

#include <mutex>

#include "platform/linux/linux_registry.hpp"

namespace qivo::platform {

namespace {
std::mutex g_mu;
std::shared_ptr<const Registry> g_registry;
}  // namespace

std::shared_ptr<const Registry> system_registry() {
    std::lock_guard lock(g_mu);
    if (!g_registry) g_registry = std::make_shared<LinuxRegistry>();
    return g_registry;
}

void set_system_registry(std::shared_ptr<const Registry> registry) {
    std::lock_guard lock(g_mu);
    g_registry = std::move(registry);
}

}  // namespace qivo::platform
