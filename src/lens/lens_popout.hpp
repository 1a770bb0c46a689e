#pragma once
// The lens pop-out window: created hidden on the idle page when the
// application is ready and kept for the whole run; opening points it at the
// lens page (as a preview page) and shows it, closing parks it on the idle
// page and hides it. Every change is announced with "lens:popout".
#include <string_view>

#include "core/result.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::lens {

inline constexpr std::string_view kPopoutLabel = "lens-popout";

// The lens pop-out window on its idle page.
void create_lens_popout_window(app::App& app);
// Fails with "popout window not ready" before the window exists.
Status lens_popout_open(app::App& app);
void lens_popout_close(app::App& app);
bool lens_popout_state(app::App& app);
// lens_popout_open, lens_popout_close, lens_popout_state.
void bind_lens_popout_commands(app::Dispatcher& d);

}  // namespace qivo::lens
