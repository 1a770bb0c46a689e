#pragma once
// The pins the user shows on the game profile: the record the rank capture
// reads, the process-wide slot that hands a capture on, its move into the
// settings key "premierSelfPins" with the event "premier:self-pins", and
// the front-end read of what is stored.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sync/equipped_pins.hpp"

namespace qivo::app {
class App;
}

namespace qivo::sync {

inline constexpr std::string_view kSelfPinsStoreKey = "premierSelfPins";
inline constexpr std::string_view kSelfPinsEvent = "premier:self-pins";

// The slot: a capture replaces what it holds; taking empties it.
void store_captured_pins(EquippedPins pins);
std::optional<EquippedPins> take_captured_pins();

// Moves the slot's pins (if any) into the settings store and announces them;
// the event goes out even when the store cannot be written.
void persist_pending_self_pins(app::App& app);

// The stored pins; nothing when the store does not open, the key is absent
// or its value does not read.
std::optional<EquippedPins> premier_self_pins(app::App& app);

}  // namespace qivo::sync
