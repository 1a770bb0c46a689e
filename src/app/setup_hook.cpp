#include "app/setup_hook.hpp"

#include "app/app.hpp"
#include "app/tray.hpp"

namespace qivo::app {

Status setup_hook(App& app) {
    if (auto st = create_tray(app); !st) return st;
    return {};
}

}  // namespace qivo::app
