/*
 * Passes captured pins on to be saved and announced, through one static slot behind a mutex.
 * Persisting empties the slot before it touches the store, so two concurrent callers cannot both
 * write the same capture.
 */
#include "sync/pins.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "platform/settings_store.hpp"

namespace qivo::sync {

namespace {

struct PinsSlot {
    std::mutex mu;
    std::optional<stats::EquippedPins> pins;
};

PinsSlot& pending_self_pins() {
    static PinsSlot slot;
    return slot;
}

}  // namespace

void store_captured_pins(stats::EquippedPins pins) {
    auto& slot = pending_self_pins();
    std::lock_guard lock(slot.mu);
    slot.pins = std::move(pins);
}

std::optional<stats::EquippedPins> take_captured_pins() {
    auto& slot = pending_self_pins();
    std::lock_guard lock(slot.mu);
    return std::exchange(slot.pins, std::nullopt);
}

void persist_pending_self_pins(app::App& app) {
    // The take releases the slot's lock before the save begins, so a new capture need not wait for
    // it.
    auto pins = take_captured_pins();
    if (!pins) return;
    if (auto store = platform::open_settings_store(app.shell())) {
        (*store)->set(stats::kSelfPinsStoreKey, to_json_value(*pins));
        (void)(*store)->save();
    }
    (void)app.shell().emit(kSelfPinsEvent, write_json_text(*pins));
}

}  // namespace qivo::sync
