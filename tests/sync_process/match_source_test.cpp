// The match sources, the sync manager and the sync commands.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <tuple>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/headless/headless_process_table.hpp"
#include "platform/settings_store.hpp"
#include "stats/stats_db.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "sync/gc_rank_capture.hpp"
#include "sync/match_source.hpp"
#include "sync/sync_helper.hpp"
#include "sync/sync_run.hpp"
#include "sync_process/fake_steam.hpp"
#include "support/build_paths.hpp"

namespace qivo::sync {
namespace {

using namespace testing;
using qivo::testing::ScopedEnv;
using qivo::testing::TempDir;
using qivo::testing::write_file;
namespace fs = std::filesystem;

// Runs the sync commands through a headless shell and tests the match sources behind them
// directly. The commands share one SyncManager in the app's states, which holds the source in use,
// while the user's choice is kept in the settings. Most command tests tell the sources apart by
// helperVersion: a string for the sidecar, null when disconnected. The sidecar tests supply their
// own process and window tables and use small programs as helpers, and the status figures come
// from a real stats.db.
const std::string kNotConnected = "Not connected \u2014 connect your Steam matches to sync.";

// The program's commands on a headless shell whose data folder is a temp
// folder, with a real stats.db and the sync manager as the set-up makes it.
struct SyncCommands {
    // The folder comes before the variable that points to it and the shell that uses it, and is
    // destroyed after both.
    TempDir data;
    ScopedEnv xdg{"XDG_DATA_HOME", data.path().c_str()};
    std::optional<ScopedEnv> forced;
    qivo::testing::DispatchFixture fx;

    // The stored choice and the forcing variable must be in place before the manager is made,
    // because its source is resolved at that moment. A null argument leaves the setting or the
    // variable untouched, which is a case of its own.
    explicit SyncCommands(const char* stored, const char* forced_value = nullptr) {
        if (forced_value) forced.emplace("QIVO_GC_SOURCE", forced_value);
        if (stored) {
            auto store = platform::open_settings_store(fx.shell);
            (*store)->set(kSyncSourceKey, stored);
            EXPECT_TRUE((*store)->save());
        }
        auto db = stats::open_stats_db(data.path() / "stats");
        EXPECT_TRUE(db) << db.error();
        fx.app->states().put(*db);
        fx.app->states().put(std::make_shared<SyncManager>(resolve_gc_sidecar(*fx.app)));
        fx.install();
    }
    // For commands that must succeed. A test that expects a refusal invokes the shell itself,
    // since this fails the test when the answer is not ok.
    nlohmann::json call(const std::string& name, const std::string& args = "{}") {
        auto answer = fx.shell.invoke(name, args);
        EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
        return nlohmann::json::parse(answer.json);
    }
    // A key that was never stored reads as JSON null.
    nlohmann::json stored() {
        auto store = platform::open_settings_store(fx.shell);
        return (*store)->get(kSyncSourceKey).value_or(nullptr);
    }
};

TEST(SyncCommands, WithoutASourceTheStatusAsksToConnect) {
    SyncCommands sync(nullptr);
    auto status = sync.call("sync_get_status");
    // Both sides pass through nlohmann::json, which sorts object keys, so this compares the
    // content only. The order of the keys is checked below on the raw text.
    EXPECT_EQ(status.dump(), nlohmann::json::parse(R"({"state":"steam_not_found","message":")" + kNotConnected +
                                                   R"(","lastSyncTime":null,"matchesBackfilled":0,"helperVersion":null,)"
                                                   R"("gcProtocolOk":false,"errorReason":")" +
                                                   kNotConnected + "\"}")
                                 .dump());
    auto answer = sync.fx.shell.invoke("sync_get_status");
    EXPECT_TRUE(answer.json.starts_with(R"({"state":"steam_not_found","message":)")) << "keys in their order";
    EXPECT_EQ(sync.call("sync_test_connection")["helperVersion"], nullptr);
}

// The match is exact: "GC" in capitals is stored as "disconnected", just as an unknown word would
// be, and the command still answers null and not an error. The active source changes at once,
// without a new manager.
TEST(SyncCommands, SettingTheSourceStoresOnlyGcOrDisconnected) {
    struct Case {
        const char* given;
        const char* stored;
        bool sidecar;
    } cases[] = {{"gc", "gc", true}, {"GC", "disconnected", false}, {"", "disconnected", false}};
    for (const auto& c : cases) {
        SyncCommands sync(nullptr);
        EXPECT_EQ(sync.call("sync_set_source", nlohmann::json{{"source", c.given}}.dump()), nullptr);
        EXPECT_EQ(sync.stored(), c.stored) << c.given;
        EXPECT_EQ(sync.call("sync_test_connection")["helperVersion"].is_string(), c.sidecar) << c.given;
    }
}

// "true" in either case wins over a stored "disconnected", while "1" forces nothing. Without the
// variable only a stored "gc" gives the sidecar; another word counts as disconnected.
TEST(SyncCommands, TheEnvironmentForcesTheSidecarOnlyWithTrue) {
    struct Case {
        const char* stored;
        const char* forced;
        bool sidecar;
    } cases[] = {{"disconnected", "TRUE", true}, {"disconnected", "true", true}, {"disconnected", "1", false},
                 {"gc", nullptr, true},          {"other", nullptr, false}};
    for (const auto& c : cases) {
        SyncCommands sync(c.stored, c.forced);
        auto status = sync.call("sync_test_connection");
        EXPECT_EQ(status["helperVersion"].is_string(), c.sidecar) << c.stored << " " << (c.forced ? c.forced : "-");
        if (c.sidecar) {
            // The version is reported even though the source is not ready, so it tells which
            // source is active and not whether a helper can run.
            EXPECT_EQ(status["helperVersion"], "boiler-writter v1.7.0");
            // The test binary's folder has no helper: the machine has no Steam,
            // or the helper is missing.
            EXPECT_EQ(status["gcProtocolOk"], false);
        }
    }
}

// A source whose fetch holds until the test lets it go, as a helper run of
// twenty seconds would.
struct HeldSource final : MatchSource {
    // A promise can be set only once and a second set_value throws, so each HeldSource can serve a
    // single fetch.
    std::promise<void> entered;
    std::shared_future<void> go;
    Result<std::vector<SyncedMatch>> recent_matches(std::uint64_t) override {
        entered.set_value();
        go.wait();
        return std::vector<SyncedMatch>{};
    }
    Result<SyncedMatch> match_by_share_code(const std::string&) override { return fail("none"); }
    std::optional<std::string> helper_version() override { return "held"; }
    Status check_ready() override { return {}; }
    Result<std::optional<PremierRanking>> current_ranking() override { return std::optional<PremierRanking>(); }
};

// The fetch is held on one thread while the other commands run on a second. Status, test and
// source choice must not wait for it, and a second sync must be refused as busy, not queued.
TEST(SyncCommands, StatusTestAndSourceChoiceAnswerAtOnceWhileASyncFetches) {
    SyncCommands sync(nullptr);
    auto held = std::make_unique<HeldSource>();
    std::promise<void> go;
    held->go = go.get_future().share();
    // Taken before the source is moved into the manager, after which held is null.
    auto entered = held->entered.get_future();
    (*sync.fx.app->states().get<SyncManager>()).replace(std::move(held));

    auto run = std::async(std::launch::async, [&] { return sync.fx.shell.invoke("sync_recent_matches", R"({"limit":5})"); });
    // From here on the sync is inside its fetch, so the commands below really meet a running sync.
    entered.wait();
    // On a thread of its own, so that a command which blocks shows as a missed deadline and does
    // not hang the test here.
    auto during = std::async(std::launch::async, [&] {
        const auto status = sync.call("sync_get_status");
        const auto test = sync.call("sync_test_connection");
        const auto second = sync.fx.shell.invoke("sync_recent_matches", R"({"limit":5})");
        const auto chosen = sync.call("sync_set_source", R"({"source":"disconnected"})");
        return std::tuple(status, test, second, chosen);
    });
    const bool answered = during.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Released before the ASSERT: a failed ASSERT leaves the test, and the destructors of the
    // async futures would then wait forever for the held fetch.
    go.set_value();
    ASSERT_TRUE(answered) << "the commands waited for the sync";
    const auto [status, test, second, chosen] = during.get();
    // Both answers were taken before the source choice in the same sequence, so they still name
    // the held source.
    EXPECT_EQ(status["helperVersion"], "held");
    EXPECT_EQ(test["helperVersion"], "held");
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.text(), kSyncBusyText);
    EXPECT_EQ(chosen, nullptr);

    // The run ends on the source it started with; the new choice holds after it.
    auto ran = run.get();
    EXPECT_TRUE(ran.ok) << ran.json;
    EXPECT_EQ(sync.call("sync_test_connection")["helperVersion"], nullptr);
}

TEST(SyncCommands, ASourceChoiceThatCannotBeSavedLeavesTheOldChoiceInMemoryToo) {
    SyncCommands sync("gc");
    // The settings file cannot be replaced: its place is taken by a folder.
    const fs::path file = sync.data.path() / "app.qivo" / "qivo.json";
    fs::remove(file);
    fs::create_directory(file);
    auto answer = sync.fx.shell.invoke("sync_set_source", R"({"source":"disconnected"})");
    EXPECT_FALSE(answer.ok);
    // The settings file has been removed, so this value can only come from the store in memory.
    EXPECT_EQ(sync.stored(), "gc");
    // The source in use was not swapped either: the choice takes effect only if it can be saved.
    EXPECT_TRUE(sync.call("sync_test_connection")["helperVersion"].is_string());
}

// A sidecar source over tables of the test's own.
struct Sidecar {
    TempDir dir;
    // The source gets a plain pointer to this table, so the Sidecar must outlive every source made
    // from it.
    platform::HeadlessProcessTable processes;
    std::shared_ptr<platform::HeadlessWindowTable> windows = std::make_shared<platform::HeadlessWindowTable>();

    // No helper path means that the program's own folder is unknown, which the readiness check
    // reports just like a missing file.
    GcSidecarSource make(std::optional<fs::path> helper) {
        SidecarSystem system;
        system.processes = &processes;
        system.windows = windows;
        // The script is not created here; a test that wants to notice a capture child writes it.
        system.capture_executable = dir / "capture.sh";
        return GcSidecarSource(std::move(helper), std::move(system));
    }
};

TEST(SidecarSource, ReadinessChecksSteamTheHelperAndTheWindowInFront) {
    struct Case {
        const char* what;
        bool steam;
        bool helper;
        bool known_folder;
        const char* front;  // the program of the foreground window
        std::string error;  // empty: ready
    } cases[] = {
        {"no Steam", false, true, true, nullptr, "Steam is not running"},
        {"no helper", true, false, true, nullptr, kHelperMissingText},
        {"program folder unknown", true, true, false, nullptr, kHelperMissingText},
        {"game in front", true, true, true, "/games/cs2/cs2.exe", "CS2 is running \u2014 can't sync during a match"},
        {"game in the background", true, true, true, "/usr/bin/firefox", ""},
        {"no window in front", true, true, true, nullptr, ""},
    };
    for (const auto& c : cases) {
        Sidecar s;
        // The file is written without content, so readiness depends on its presence alone.
        fs::path helper = s.dir / "binaries" / "boiler-writter-x86_64-pc-windows-msvc.exe";
        if (c.helper) write_file(helper, "");
        if (c.steam) s.processes.add(10, "/usr/bin/steam.exe");
        // The game's process is listed in every case. Only the program of the foreground window
        // decides, which is why the case with the browser in front is ready.
        s.processes.add(20, "/games/cs2/cs2.exe");
        s.processes.add(30, "/usr/bin/firefox");
        // The window's pid follows from the path: 20 for the game, 30 for the browser. A null path
        // leaves no window in front.
        if (c.front)
            s.windows->set_foreground_window(platform::WindowInfo{
                .id = 1, .pid = std::string_view(c.front).find("cs2") != std::string_view::npos ? 20u : 30u,
                .visible = true, .owned = false});
        auto source = s.make(c.known_folder ? std::optional(helper) : std::nullopt);
        auto ready = source.check_ready();
        if (c.error.empty())
            EXPECT_TRUE(ready.has_value()) << c.what << ": " << ready.error();
        else
            EXPECT_EQ(ready ? std::string() : ready.error(), c.error) << c.what;
    }
}

// A code of two or three decimal parts reaches the helper, and a missing third part becomes 0:
// "123-456" gives 123, 456 and 0. Four parts, a single part, an empty part or any other character
// is refused before a process starts, so no text such as "$(reboot)" becomes an argument.
TEST(SidecarSource, ShareCodesRunTheHelperWithDecimalPartsOnly) {
    Sidecar s;
    TempDir runtime;
    ScopedEnv xdg_runtime("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedEnv record("QIVO_FAKE_HELPER_RECORD", (s.dir / "record.txt").c_str());
    auto source = s.make(fs::path(QIVO_FAKE_SYNC_HELPER));
    struct Case {
        std::string code;
        std::vector<std::string> args;  // empty: the helper does not run
    } cases[] = {
        {"123-456", {"123", "456", "0"}},
        {"1-2-3", {"1", "2", "3"}},
        {"1-2-3-4", {}},
        {"123", {}},
        {"12a-3", {}},
        {"1--3", {}},
        {"1-2-$(reboot)", {}},
    };
    for (const auto& c : cases) {
        // Arguments recorded for the code before would otherwise be counted for this one and hide
        // that the helper did not run.
        fs::remove(s.dir / "record.txt");
        auto match = source.match_by_share_code(c.code);
        // No match comes back even for a well-formed code here; the error text and the recorded
        // arguments tell the two kinds apart.
        ASSERT_FALSE(match.has_value()) << c.code;
        std::vector<std::string> args;
        for (const auto& line : lines_of(s.dir / "record.txt"))
            if (line.starts_with("arg ")) args.push_back(line.substr(4));
        if (c.args.empty()) {
            EXPECT_EQ(match.error(), "Unrecognized share code: " + c.code);
            EXPECT_TRUE(args.empty()) << c.code;
        } else {
            // The first argument is not one of the code's parts and is left out of the comparison;
            // the other three are.
            ASSERT_EQ(args.size(), 4u) << c.code;
            EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), c.args) << c.code;
        }
    }
}

TEST(SidecarSource, ASavedHelloGivesTheRankingWithoutAChild) {
    Sidecar s;
    gc_rank_cache().clear();
    // If the capture script were run it would leave the file "ran", so the absence of that file
    // shows that no child started.
    write_file(s.dir / "capture.sh", "#!/bin/sh\ntouch '" + (s.dir / "ran").string() + "'\n");
    fs::permissions(s.dir / "capture.sh", fs::perms::owner_all);
    write_file(s.dir / "hello.bin", premier_hello(15234, -12.5f));
    ScopedEnv hello("QIVO_GC_HELLO", (s.dir / "hello.bin").c_str());
    // Neither a Steam process nor this helper file exists, so a saved hello gives the ranking
    // without the readiness conditions.
    auto source = s.make(s.dir / "binaries" / "helper");
    auto ranking = source.current_ranking();
    ASSERT_TRUE(ranking.has_value()) << ranking.error();
    // The change of -12.5 becomes -13, rounded away from zero.
    EXPECT_EQ(*ranking, (PremierRanking{15234, -13}));
    EXPECT_FALSE(fs::exists(s.dir / "ran"));

    // A hello without a Premier ranking: none, and still no child.
    write_file(s.dir / "hello.bin", "");
    // The fallback of {1, 1} would appear if the call had failed, so a match with nullopt means a
    // successful answer that holds no ranking.
    EXPECT_EQ(source.current_ranking().value_or(PremierRanking{1, 1}), std::nullopt);
    EXPECT_FALSE(fs::exists(s.dir / "ran"));
    // The disconnected source has no ranking and refuses the rest.
    DisconnectedSource none;
    EXPECT_EQ(none.current_ranking().value_or(PremierRanking{1, 1}), std::nullopt);
    EXPECT_EQ(none.recent_matches(5).error(), kNotConnected);
    EXPECT_EQ(none.match_by_share_code("1-2").error(), kNotConnected);
}

TEST(PremierRanking, ChangeIsRoundedHalfAwayFromZeroAndSaturates) {
    // Converting a float outside the range of int32, or NaN, is undefined in C++, so these need
    // cases of their own: 1e10 gives the largest value, -1e10 the smallest and NaN gives 0.
    const std::pair<float, std::int32_t> cases[] = {
        {-12.5f, -13}, {12.5f, 13}, {0.4f, 0}, {std::nanf(""), 0}, {1e10f, std::numeric_limits<std::int32_t>::max()},
        {-1e10f, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [change, expected] : cases)
        EXPECT_EQ(premier_ranking_from(CapturedRank{1, change}).rank_change, expected) << change;
}

// A source that is always ready, for the status figures.
class ReadySource final : public MatchSource {
public:
    Result<std::vector<SyncedMatch>> recent_matches(std::uint64_t) override { return std::vector<SyncedMatch>{}; }
    Result<SyncedMatch> match_by_share_code(const std::string&) override { return fail("no"); }
    std::optional<std::string> helper_version() override { return "v"; }
    Status check_ready() override { return {}; }
    Result<std::optional<PremierRanking>> current_ranking() override { return std::optional<PremierRanking>(); }
};

TEST(SyncStatus, CountsSyncedAndMergedMatches) {
    TempDir dir;
    auto db = stats::open_stats_db(dir.path());
    ASSERT_TRUE(db) << db.error();
    ReadySource source;
    // Held to the end of the test, because the connection passed to build_sync_status belongs to
    // this lock.
    auto lock = (*db)->lock();
    auto empty = build_sync_status(source, lock.conn());
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(write_json_text(empty), R"({"state":"connected","message":"Ready to sync.","lastSyncTime":null,)"
                                      R"("matchesBackfilled":0,"helperVersion":"v","gcProtocolOk":true,"errorReason":null})");
    // Of the three rows only "sync" and "merged" count: that makes 2 matches, and the last sync
    // time is 300 although the live match started at 900.
    ASSERT_TRUE(lock->exec("INSERT INTO matches (map, mode, started_at, result, source) VALUES "
                           "('a','premier',100,'win','sync'),('b','premier',300,'win','merged'),"
                           "('c','premier',900,'win','live')"));
    auto status = build_sync_status(source, lock.conn());
    EXPECT_EQ(status.last_sync_time, 300);
    EXPECT_EQ(status.matches_backfilled, 2);
    EXPECT_EQ(test_sync_connection(source).message, "Connection OK.");
}

}  // namespace
}  // namespace qivo::sync
