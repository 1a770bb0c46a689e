#include "app/setup_hook.hpp"

#include "app/app.hpp"
#include "app/network_commands.hpp"
#include "app/remote_config.hpp"
#include "app/tray.hpp"

namespace qivo::app {

Status setup_hook(App& app) {
    // The configuration kept from the last run first, so that its flags
    // decide the default network settings.
    load_kept_remote_config(app);
    install_network_config(app);
    if (auto st = create_tray(app); !st) return st;
    return {};
}

}  // namespace qivo::app
