// Every owner binds its commands here, one call per owner, when it is built.
// A command of the table without a handler answers that it is not available.
#include "program/command_bindings.hpp"

#include "app/dispatcher.hpp"
#include "app/dispatcher_commands.hpp"
#include "app/folder_commands.hpp"
#include "app/network_commands.hpp"
#include "app/settings_store_guard.hpp"
#include "app/telemetry.hpp"
#include "game/cfg_commands.hpp"
#include "game/game_commands.hpp"
#include "game/highlight_log.hpp"
#include "stats/stats_commands.hpp"
#include "game/overlay.hpp"
#include "lens/lens_fire.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_obs_commands.hpp"
#include "lens/vcam.hpp"
#include "lens/vcam_driver.hpp"
#include "lens/lens_relay.hpp"
#include "scout/live_scout_commands.hpp"
#include "scout/roster.hpp"
#include "scout/scoreboard_commands.hpp"
#include "scout/scout_trigger.hpp"
#include "streaming/alerts/telegram_relay.hpp"
#include "streaming/bot/bot_commands.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/hub/deck_commands.hpp"
#include "streaming/hub/hub_commands.hpp"
#include "streaming/obs/obs_commands.hpp"
#include "streaming/obs/obs_scenes.hpp"
#include "streaming/obs_launch/obs_launcher.hpp"
#include "sync/match_source.hpp"
#include "sync/rank_timeline.hpp"

namespace qivo::program {

using app::Answer;
using app::CallContext;
using app::Reply;

// Two commands, vcam_status and store_backup_now, are bound in place with lambdas; the others come
// from bind functions in their owners' namespaces, all given the same dispatcher. A new owner
// needs its call added here, because install_dispatcher binds through this function alone.
void bind_all_commands(app::Dispatcher& d) {
    app::bind_dispatcher_commands(d);
    // The application comes from the call context and is not captured, so the bound handler keeps
    // no reference of its own to it.
    d.bind("vcam_status", [](CallContext& c) -> Reply { return Answer::value(lens::vcam_status(c.app())); });
    app::bind_folder_commands(d);
    app::bind_network_commands(d);
    app::bind_telemetry_commands(d);
    // The reply is null whenever the backup call returns, so the caller learns from it that the
    // call ended, not how the backup went.
    d.bind("store_backup_now", [](CallContext& c) -> Reply {
        app::store_backup_now(c.app());
        return Answer::null();
    });
    game::bind_game_commands(d);
    game::bind_cfg_commands(d);
    game::bind_highlight_commands(d);
    stats::bind_stats_commands(d);
    game::bind_overlay_commands(d);
    scout::bind_live_scout_commands(d);
    scout::bind_scout_trigger_commands(d);
    scout::bind_roster_commands(d);
    scout::bind_scoreboard_commands(d);
    streaming::commands::bind_streaming_commands(d);
    streaming::alerts::bind_telegram_commands(d);
    streaming::bot::bind_chat_bot_commands(d);
    streaming::obs::bind_obs_hub_commands(d);
    streaming::obs::bind_obs_ws_commands(d);
    streaming::obs_launch::bind_obs_launch_commands(d);
    streaming::hub::bind_hub_commands(d);
    streaming::hub::bind_deck_commands(d);
    sync::bind_sync_commands(d);
    sync::bind_rating_commands(d);
    lens::bind_vcam_driver_commands(d);
    lens::bind_frame_source_commands(d);
    lens::bind_lens_hub_commands(d);
    lens::bind_lens_obs_commands(d);
    lens::bind_lens_commands(d);
}

// Binding comes before the hand-over, so the application is never given a half-filled dispatcher.
// The caller gets a share of the same object that is installed.
std::shared_ptr<app::Dispatcher> install_dispatcher(app::App& app) {
    auto dispatcher = std::make_shared<app::Dispatcher>(app);
    bind_all_commands(*dispatcher);
    // The qualified name selects the function in namespace app, not this one. The parameter called
    // app does not get in the way, since a name before :: is looked up only among namespaces,
    // types and templates.
    app::install_dispatcher(app, dispatcher);
    return dispatcher;
}

}  // namespace qivo::program
