#include "platform/input_injector.hpp"

#include "core/state_registry.hpp"
#include "core/text.hpp"
#include "platform/headless/headless_input_injector.hpp"
#include "platform/linux/x11_input_injector.hpp"

namespace qivo::platform {

std::shared_ptr<InputInjector> desktop_input_injector() {
    if (auto display = env_var("DISPLAY"); display && !display->empty())
        if (auto injector = X11InputInjector::open(*display)) return std::move(*injector);
    return std::make_shared<HeadlessInputInjector>();
}

std::shared_ptr<InputInjector> input_injector(StateRegistry& states) {
    return states.get_or_put<InputInjector>(desktop_input_injector);
}

}  // namespace qivo::platform
