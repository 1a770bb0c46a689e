// The set-up hook on a clean data folder: what it registers, starts and writes.
#include "program/setup_hook.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "game/highlight_log.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_start.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/live_rating.hpp"
#include "scout/scout_start.hpp"
#include "stats/match_recorder.hpp"
#include "stats/stats_db.hpp"
#include "stats/stats_start.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/deck_hub.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "sync/sync_start.hpp"

namespace qivo::app {
namespace {

TEST(SetupHook, CleanFirstStart) {
    testing::TempDir data;
    testing::ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
    testing::ScopedEnv config("XDG_CONFIG_HOME", data.path().c_str());
    platform::HeadlessShell shell;
    App app(shell, *web::generate_context());
    for (const auto& w : app.context().windows) ASSERT_TRUE(shell.create_window(w));

    auto st = program::setup_hook(app);
    ASSERT_TRUE(st.has_value()) << st.error();

    // The game link's key, written with the preferred port.
    std::ifstream in(*shell.app_data_dir() / "qivo.json");
    auto settings = nlohmann::json::parse(in);
    const auto& gsi = settings.at("gsi");
    EXPECT_EQ(gsi.size(), 3u);
    EXPECT_EQ(gsi.at("port"), 42775);
    EXPECT_EQ(gsi.at("installed"), false);
    EXPECT_EQ(gsi.at("token").get<std::string>().size(), 32u);
    EXPECT_EQ(app.states().get<game::GsiShared>()->token, gsi.at("token"));

    // The sixteen states, in order: the statistics before the game link, so
    // that its first post finds what records it.
    std::vector<std::type_index> expected = {
        typeid(game::HighlightState),   typeid(scout::RosterState),    typeid(streaming::engine::StreamingState),
        typeid(lens::LensPopoutState),  typeid(stats::StatsDb),        typeid(stats::MatchRecorder),
        typeid(game::GsiShared),        typeid(streaming::obs::ObsHub), typeid(streaming::hub::DeckHub),
        typeid(lens::LensHub),          typeid(lens::VcamEngine),      typeid(lens::LensRelayState),
        typeid(sync::SyncManager),      typeid(stats::LiveRatingState), typeid(scout::LiveScoutState),
        typeid(stats::InventoryState),
    };
    std::vector<std::type_index> registered;
    for (auto t : app.states().order())
        if (std::find(expected.begin(), expected.end(), t) != expected.end()) registered.push_back(t);
    EXPECT_EQ(registered, expected);

    // stats.db with the betting table.
    {
        auto conn = app.states().get<stats::StatsDb>()->lock();
        EXPECT_TRUE(conn->exec("SELECT market_id, viewer_key, platform, display, option, stake, ts, settled "
                               "FROM bet_wager LIMIT 0"));
    }

    // The workers that run here, in their order; the reclaimer only when
    // 42775 was taken.
    auto names = app.workers().names();
    std::vector<std::string> want = {"store-backup", "foreground-watch", "lens-relay-watchdog", "gsi-server"};
    if (app.states().get<game::GsiShared>()->port.load() != 42775) want.push_back("gsi-reclaim");
    want.insert(want.end(), {"gsi-watchdog", "usage-reports", "encounters-backfill", "ban-rescan", "close-sync",
                             "sharecode-walk", "roster-scanner", "console-log", "tab-hold-trigger", "live-scout",
                             "token-refresh", "chat-sender", "clip-worker", "engagement-worker", "streaming-tick",
                             "eventsub", "kick-chat", "kick-funding", "hub-link", "overlay-keeper"});
    EXPECT_EQ(names, want);

    // Windows and the tray last.
    for (const char* label : {"main", "overlay", "board", "deck"}) EXPECT_TRUE(shell.has_window(label)) << label;
    EXPECT_TRUE(shell.tray().has_value());
    app.shutdown();
}

// When stats.db cannot be opened, the start says in words that no match
// from the game is recorded in this run, instead of dropping each post's
// match in silence; the rest of the program starts.
TEST(SetupHook, AStatisticsDatabaseThatCannotBeOpenedIsSaidAtStart) {
    testing::TempDir data;
    testing::ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
    testing::ScopedEnv config("XDG_CONFIG_HOME", data.path().c_str());
    platform::HeadlessShell shell;
    // A folder where the database file should be.
    std::filesystem::create_directories(*shell.app_data_dir() / "stats.db");
    App app(shell, *web::generate_context());
    for (const auto& w : app.context().windows) ASSERT_TRUE(shell.create_window(w));

    ::testing::internal::CaptureStderr();
    auto st = program::setup_hook(app);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(st.has_value()) << st.error();
    EXPECT_NE(said.find("Qivo stats: could not open DB: "), std::string::npos) << said;
    EXPECT_NE(said.find("no match from the game is recorded in this run"), std::string::npos) << said;
    EXPECT_FALSE(app.states().get<stats::StatsDb>());
    EXPECT_TRUE(app.states().get<game::GsiShared>()) << "the game link starts all the same";
    app.shutdown();
}

}  // namespace
}  // namespace qivo::app
