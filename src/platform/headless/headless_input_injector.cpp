/*
 * Turns key, button and wheel requests into short texts that pass through one shared helper, which
 * stores them and gives back the preset answer. No input device is touched, so a test reads the
 * texts back to see what was asked.
 */
#include "platform/headless/headless_input_injector.hpp"

namespace qivo::platform {

namespace {
constexpr std::size_t kKept = 256;

const char* button_name(PointerButton button) {
    switch (button) {
        case PointerButton::Left: return "left";
        case PointerButton::Right: return "right";
        case PointerButton::Middle: return "middle";
        case PointerButton::X1: return "x1";
        case PointerButton::X2: return "x2";
    }
    return "?";
}
}  // namespace

// The text is stored whatever accept_ says, so refused requests show up in sent() too. With 256
// texts kept, the oldest leaves before the new one enters.
bool HeadlessInputInjector::note(std::string what) {
    std::lock_guard lock(mu_);
    if (sent_.size() == kKept) sent_.pop_front();
    sent_.push_back(std::move(what));
    return accept_;
}

bool HeadlessInputInjector::tap_key(std::uint16_t virtual_key) { return note("key " + std::to_string(virtual_key)); }

bool HeadlessInputInjector::tap_button(PointerButton button) { return note(std::string("button ") + button_name(button)); }

bool HeadlessInputInjector::wheel_notch(bool up) { return note(up ? "wheel up" : "wheel down"); }

void HeadlessInputInjector::set_accept(bool accept) {
    std::lock_guard lock(mu_);
    accept_ = accept;
}

std::vector<std::string> HeadlessInputInjector::sent() const {
    std::lock_guard lock(mu_);
    return {sent_.begin(), sent_.end()};
}

}  // namespace qivo::platform
