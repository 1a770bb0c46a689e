/*
 * Tells sealed values by their prefix and holds the process-wide sealer, made on first use unless
 * one was set.
 */
#include "platform/secret_sealer.hpp"

#include <mutex>

#include "platform/linux/key_file_sealer.hpp"

namespace qivo::platform {

// substr clamps its length, so a text shorter than the prefix compares unequal.
bool is_sealed(std::string_view stored) { return stored.substr(0, kSealedPrefix.size()) == kSealedPrefix; }

namespace {
std::mutex g_mu;
std::shared_ptr<SecretSealer> g_sealer;
}  // namespace

std::shared_ptr<SecretSealer> secret_sealer() {
    std::lock_guard lock(g_mu);
    if (!g_sealer) g_sealer = std::make_shared<KeyFileSealer>(KeyFileSealer::default_key_path());
    return g_sealer;
}

void set_secret_sealer(std::shared_ptr<SecretSealer> sealer) {
    std::lock_guard lock(g_mu);
    // After a null, the next secret_sealer() makes the default again.
    g_sealer = std::move(sealer);
}

}  // namespace qivo::platform
