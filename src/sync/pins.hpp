#pragma once
// The pins the user shows on the game profile: the process-wide slot that
// hands a capture on, and its move into the settings key "premierSelfPins"
// with the event "premier:self-pins".
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "stats/equipped_pins.hpp"

namespace qivo::app {
class App;
}

namespace qivo::sync {

inline constexpr std::string_view kSelfPinsEvent = "premier:self-pins";

// The slot: a capture replaces what it holds; taking empties it.
void store_captured_pins(stats::EquippedPins pins);
std::optional<stats::EquippedPins> take_captured_pins();

// Moves the slot's pins (if any) into the settings store and announces them;
// the event goes out even when the store cannot be written.
void persist_pending_self_pins(app::App& app);

}  // namespace qivo::sync
