#include "program/setup_hook.hpp"

#include "app/app.hpp"
#include "app/crash_report.hpp"
#include "app/network_commands.hpp"
#include "app/remote_config.hpp"
#include "app/settings_store_guard.hpp"
#include "app/telemetry.hpp"
#include "app/tray.hpp"
#include "core/atomic_file.hpp"
#include "core/diag.hpp"
#include "game/cfg_backups.hpp"
#include "game/foreground_watch.hpp"
#include "game/gsi_server.hpp"
#include "game/gsi_startup.hpp"
#include "game/highlight_log.hpp"
#include "game/overlay.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_start.hpp"
#include "lens/lens_usage.hpp"
#include "platform/settings_store.hpp"
#include "program/game_wiring.hpp"
#include "program/lens_wiring.hpp"
#include "program/match_wiring.hpp"
#include "program/service_wiring.hpp"
#include "scout/roster_console.hpp"
#include "scout/scout_start.hpp"
#include "stats/live_rank.hpp"
#include "stats/live_rating.hpp"
#include "stats/match_recorder.hpp"
#include "stats/match_tracker.hpp"
#include "stats/stats_db.hpp"
#include "stats/encounters.hpp"
#include "stats/held_matches.hpp"
#include "stats/stats_start.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/betting/wager_store.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/deck_hub.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "streaming/streaming_start.hpp"
#include "sync/sync_start.hpp"

namespace qivo::program {

using namespace qivo::app;

namespace {

// The game link and everything that exists only with it.
Status start_game_link(App& app) {
    auto store = platform::open_settings_store(app.shell());
    auto link = game::start_gsi_listener(app, store ? store->get() : nullptr);
    if (!link) return {};  // the reason is on standard error; the hook goes on
    program::LocalHubs hubs;
    hubs.obs = streaming::obs::init_obs_hub(app);
    hubs.deck = streaming::hub::init_deck_hub(app);
    hubs.lens = lens::load_lens_hub(app);
    lens::create_vcam_engine(app);
    if (auto st = lens::start_relay_service(app); !st) return st;
    auto routes = program::local_route_groups(app, std::move(hubs));
    if (auto st = game::spawn_gsi_server(app, link->gsi, link->listening_fd, std::move(routes)); !st) return st;
    if (auto st = game::spawn_gsi_lan_rebinder(app, link->gsi); !st) return st;
    return game::spawn_gsi_watchdog(app, link->gsi);
}

// stats.db with the tables of its neighbours, the finished matches held
// from an earlier run, and the match tracker that records the game's posts
// into it; nothing registered when the database cannot be opened. The
// tracker, or none.
std::shared_ptr<stats::MatchTracker> open_statistics(App& app) {
    auto dir = app.shell().app_data_dir();
    auto db = dir ? stats::open_stats_db(*dir) : Result<std::shared_ptr<stats::StatsDb>>(fail(dir.error()));
    if (!db) {
        diag("stats", "could not open DB: " + db.error());
        return nullptr;
    }
    {
        auto conn = (*db)->lock();
        if (auto st = streaming::betting::init_ledger_schema(*conn); !st)
            diag("ledger", "schema init failed: " + st.error());
        if (auto st = conn->exec(streaming::betting::kBetWagerSchema); !st) diag("betting", "schema init failed: " + st.error());
        if (auto st = conn->exec(streaming::betting::kBetResultSchema); !st)
            diag("betting", "results schema init failed: " + st.error());
        if (auto st = lens::init_lens_usage_schema(*conn); !st)
            diag("lens_usage", "schema init failed: " + st.error());
        if (auto st = stats::recompute_deltas(*conn, unix_now_secs(app.clock())); !st)
            diag("stats", "startup rating recompute failed: " + st.error());
    }
    app.states().put(*db);
    app.states().put(std::make_shared<stats::MatchRecorder>());
    // What a run before this one finished and could not store goes in now;
    // the rest of the program heard of those matches then, or never will.
    auto held = stats::HeldMatches::load(*dir / stats::kHeldMatchesFileName, *db);
    app.states().put(held);
    (void)held->store_held(app, stats::StoreOptions{.busy_timeout_ms = stats::kHeldBusyMs,
                                                    .unless_stored = true,
                                                    .tell_others = false});
    auto tracker = std::make_shared<stats::MatchTracker>(held);
    app.states().put(tracker);
    return tracker;
}

}  // namespace

Status setup_hook(App& app) {
    // What the services read from the features, before any of them runs.
    install_service_sources(app);
    // The data folder holds the settings and the statistics: the user's alone.
    if (auto dir = app.shell().app_data_dir()) {
        auto narrowed = make_private_dir(*dir);
        if (!narrowed) diag("setup", "could not make the data folder private: " + narrowed.error());
        else if (*narrowed) diag("setup", "the data folder " + dir->string() + " was open to others; narrowed to 0700");
    }
    // The settings file first, then its backup refresh.
    recover_settings_store(app);
    if (auto st = spawn_store_backup_loop(app); !st) return st;
    // The configuration kept from the last run, so that its flags decide the
    // default network settings.
    load_kept_remote_config(app);
    install_network_config(app);
    if (auto st = game::spawn_foreground_watcher(app); !st) return st;

    app.states().put(std::make_shared<game::HighlightState>());
    app.states().put(std::make_shared<scout::RosterState>());
    app.states().put(streaming::engine::streaming_state_new(app.clock()));
    app.states().put(std::make_shared<lens::LensPopoutState>());
    program::wire_lens(app);

    // The statistics before the game link: the game is often posting before
    // the program starts, and its first posts must find what records them.
    program::wire_match(app);
    auto tracker = open_statistics(app);
    if (!tracker)
        diag("stats", "no match from the game is recorded in this run: the statistics database could not be opened "
                      "(see above); restart Qivo once the cause is mended");
    program::wire_game(app, std::move(tracker));
    // The wagers the last run left open are refunded, and the markets it
    // announced kept, before the game's first post can open a market again.
    streaming::betting::refund_open_wagers(app);
    streaming::betting::restore_bet_results(app);
    if (auto st = start_game_link(app); !st) return st;

    install_panic_hook(app);
    if (auto st = start_usage_reports(app); !st) return st;
    if (auto st = stats::spawn_encounters_backfill(app); !st) return st;
    if (auto st = stats::spawn_ban_rescan_thread(app); !st) return st;

    app.states().put(std::make_shared<sync::SyncManager>(sync::resolve_gc_sidecar(app)));
    for (auto spawn : {sync::spawn_gc_sync_loop, sync::spawn_sharecode_worker, scout::spawn_roster_scanner})
        if (auto st = spawn(app); !st) return st;
    // The reader follows console.log beside the game's cfg folder.
    auto cfg_finder = [&app] { return game::app_cfg_dir(app); };
    if (auto st = scout::spawn_console_log_watcher(app, cfg_finder); !st) return st;

    app.states().put(std::make_shared<stats::LiveRatingState>());
    if (auto st = scout::spawn_tab_hold_trigger(app); !st) return st;
    app.states().put(std::make_shared<scout::LiveScoutState>());
    scout::load_live_scout_config(app);
    if (auto st = scout::spawn_live_scout(app); !st) return st;
    app.states().put(std::make_shared<stats::InventoryState>());

    // The streaming workers, in this order.
    for (auto spawn : {streaming::spawn_token_refresh_thread, streaming::spawn_chat_send_queue,
                       streaming::spawn_clip_worker, streaming::resume_active_prediction})
        if (auto st = spawn(app); !st) return st;
    for (auto spawn : {streaming::spawn_viewer_poll_thread, streaming::spawn_eventsub_worker,
                       streaming::spawn_kick_chat_thread, streaming::spawn_kick_funding_thread,
                       streaming::spawn_hub_relay_thread})
        if (auto st = spawn(app); !st) return st;

    // The windows over the game: the overlay is required, the board and the
    // deck are not.
    if (auto st = game::create_overlay_window(app); !st) return st;
    game::load_overlay_shareable(app);
    (void)game::create_board_window(app);
    (void)game::create_deck_window(app);
    if (auto st = game::spawn_overlay_tracker(app); !st) return st;
    return create_tray(app);
}

}  // namespace qivo::program
