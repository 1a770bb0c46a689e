/*
 * Looks up the saved pins afresh in the settings store on each call, and turns every failure into
 * an empty optional, so callers cannot tell the causes apart.
 */
#include "stats/equipped_pins.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "platform/settings_store.hpp"
#include "platform/strict_store_read.hpp"

namespace qivo::stats {

std::optional<EquippedPins> premier_self_pins(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return std::nullopt;
    auto read = platform::read_store_strict<EquippedPins>(**store, kSelfPinsStoreKey);
    // The value sits two layers deep; both must be tested before the double dereference below.
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
}

}  // namespace qivo::stats
