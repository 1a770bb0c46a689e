/*
 * Ties command names to the functions that do the work: each handler takes the application from
 * its call context, runs one function on it and turns the outcome into a reply. The two status
 * commands and the manual hint hand back plain values and go through Answer::value; the commands
 * that can fail go through app::to_reply. Callers must spell the command names and the arguments
 * contents and dir exactly as here.
 */
#include "game/cfg_commands.hpp"

#include "app/dispatcher.hpp"
#include "game/cfg_backups.hpp"
#include "game/cfg_tools.hpp"
#include "game/cs2_launch.hpp"

namespace qivo::game {

using app::Answer;
using app::CallContext;
using app::Reply;

void bind_cfg_commands(app::Dispatcher& d) {
    d.bind("cfg_status", [](CallContext& c) -> Reply { return Answer::value(cfg_status(c.app())); });
    d.bind("read_qivo_cfg", [](CallContext& c) -> Reply { return app::to_reply(read_qivo_cfg(c.app())); });
    d.bind("write_qivo_cfg", [](CallContext& c) -> Reply {
        return app::to_reply(write_qivo_cfg(c.app(), c.arg<std::string>("contents")));
    });
    d.bind("clear_qivo_cfg", [](CallContext& c) -> Reply { return app::to_reply(clear_qivo_cfg(c.app())); });
    d.bind("cfg_manual_info", [](CallContext& c) -> Reply { return Answer::value(cfg_manual_info(c.app())); });

    d.bind("list_cfg_backups", [](CallContext& c) -> Reply { return app::to_reply(list_cfg_backups(c.app())); });
    d.bind("backup_cfg_folder", [](CallContext& c) -> Reply { return app::to_reply(backup_cfg_folder(c.app())); });
    d.bind("restore_cfg_backup", [](CallContext& c) -> Reply {
        return app::to_reply(restore_cfg_backup(c.app(), c.arg<std::string>("dir")));
    });

    d.bind("cs2_launch_status", [](CallContext& c) -> Reply { return Answer::value(cs2_launch_status(c.app())); });
    d.bind("launch_cs2", [](CallContext& c) -> Reply { return app::to_reply(launch_cs2(c.app())); });
}

}  // namespace qivo::game
