#include "platform/key_state.hpp"

#include "core/state_registry.hpp"
#include "core/text.hpp"
#include "platform/headless/headless_key_state.hpp"
#include "platform/linux/x11_key_state.hpp"

namespace qivo::platform {

std::shared_ptr<KeyState> desktop_key_state() {
    if (auto display = env_var("DISPLAY"); display && !display->empty())
        if (auto keys = X11KeyState::open(*display)) return std::move(*keys);
    return std::make_shared<HeadlessKeyState>();
}

std::shared_ptr<KeyState> key_state(StateRegistry& states) { return states.get_or_put<KeyState>(desktop_key_state); }

}  // namespace qivo::platform
