#include "sync/pins.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "platform/settings_store.hpp"
#include "platform/strict_store_read.hpp"

namespace qivo::sync {

namespace {

struct PinsSlot {
    std::mutex mu;
    std::optional<EquippedPins> pins;
};

PinsSlot& pending_self_pins() {
    static PinsSlot slot;
    return slot;
}

}  // namespace

void store_captured_pins(EquippedPins pins) {
    auto& slot = pending_self_pins();
    std::lock_guard lock(slot.mu);
    slot.pins = std::move(pins);
}

std::optional<EquippedPins> take_captured_pins() {
    auto& slot = pending_self_pins();
    std::lock_guard lock(slot.mu);
    return std::exchange(slot.pins, std::nullopt);
}

void persist_pending_self_pins(app::App& app) {
    auto pins = take_captured_pins();
    if (!pins) return;
    if (auto store = platform::open_settings_store(app.shell())) {
        (*store)->set(kSelfPinsStoreKey, to_json_value(*pins));
        (void)(*store)->save();
    }
    (void)app.shell().emit(kSelfPinsEvent, write_json_text(*pins));
}

std::optional<EquippedPins> premier_self_pins(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return std::nullopt;
    auto read = platform::read_store_strict<EquippedPins>(**store, kSelfPinsStoreKey);
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
}

}  // namespace qivo::sync
