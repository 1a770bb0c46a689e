/*
 * Connects command names to the functions that carry them out. Each handler fetches the shared
 * state it needs when the command is called, not when it is bound, and passes on the lookup's
 * error if that state is missing. The process commands look up no state, so they have no such
 * failure.
 */
#include "game/game_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "game/gsi_install.hpp"
#include "game/gsi_shared.hpp"
#include "game/process.hpp"
#include "platform/registry.hpp"

namespace qivo::game {

using app::Answer;
using app::CallContext;
using app::Reply;

void bind_game_commands(app::Dispatcher& d) {
    d.bind("gsi_status", [](CallContext& c) -> Reply {
        auto gsi = c.state<GsiShared>();
        if (!gsi) return fail(gsi.error());
        // The first dereference opens the lookup's result, the second the handle inside it, so the
        // error check above has to come first.
        return Answer::raw(gsi_status_text(gsi_status(**gsi, c.app().clock())));
    });
    d.bind("get_active_gsi", [](CallContext& c) -> Reply {
        auto gsi = c.state<GsiShared>();
        if (!gsi) return fail(gsi.error());
        return Answer::of(get_active_gsi(**gsi));
    });
    d.bind("gsi_config_present", [](CallContext& c) -> Reply {
        auto reg = c.state<platform::Registry>();
        if (!reg) return fail(reg.error());
        return Answer::boolean(gsi_config_present(**reg));
    });
    d.bind("install_gsi_config", [](CallContext& c) -> Reply {
        // The registry is looked up before the game link's state, so when both are missing the
        // caller gets the registry's error and nothing is installed.
        auto reg = c.state<platform::Registry>();
        if (!reg) return fail(reg.error());
        auto gsi = c.state<GsiShared>();
        if (!gsi) return fail(gsi.error());
        return app::to_reply(install_gsi_config(**reg, **gsi));
    });
    d.bind("uninstall_gsi_config", [](CallContext& c) -> Reply {
        auto reg = c.state<platform::Registry>();
        if (!reg) return fail(reg.error());
        return app::to_reply(uninstall_gsi_config(**reg));
    });
    d.bind("gsi_manual_install_info", [](CallContext& c) -> Reply {
        auto reg = c.state<platform::Registry>();
        if (!reg) return fail(reg.error());
        auto gsi = c.state<GsiShared>();
        if (!gsi) return fail(gsi.error());
        return Answer::value(gsi_manual_install_info(**reg, **gsi));
    });
    d.bind("list_processes", [](CallContext&) -> Reply { return Answer::raw(list_processes_command()); });
    d.bind("force_close_cs2", [](CallContext&) -> Reply { return Answer::raw(force_close_cs2_command()); });
}

}  // namespace qivo::game
