// The user's own Premier seasons against a local server that answers as
// Leetify's older profile endpoint does: the
// command's answers, the stored snapshot, the event, staleness and the
// one-refresh-at-a-time flag on every path.
#include "stats/own_seasons.hpp"

#include <gtest/gtest.h>

#include <future>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "scout/leetify_lookup.hpp"
#include "core/clock.hpp"
#include "platform/settings_store.hpp"
#include "program/match_wiring.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::stats {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The signed-in id: start() writes it to the settings file, and it is the last part of the profile
// path that the look-up requests.
constexpr const char* kOwnId = "76561198000000001";
// 2026-03-01T00:00:00Z: season 3 is the latest completed one.
constexpr std::int64_t kSeasonsNow = 1772323200;

// What season3_profile() must come out as once it is read. The tests compare it as whole JSON
// text, so a change to the profile's games has to be matched here.
const SeasonStat kSeason3{3, 30, 2, 0, 32, 16000, 15500, true, 4, 1, true};

// 30 wins and 2 losses in season 3, best 16000, last 15500.
json season3_profile() {
    json games = json::array();
    // Games run from newest to oldest: i = 0 ends at 00:40 with 15500, which makes it the last
    // rating, and i = 1 ends at 00:39 with 16000, the best one. The two losses are i = 30 and 31.
    for (int i = 0; i < 32; ++i) {
        const int rating = i == 0 ? 15500 : i == 1 ? 16000 : 15000;
        games.push_back({{"isCs2", true},
                         {"rankType", 11},
                         {"skillLevel", rating},
                         {"matchResult", i < 30 ? "win" : "loss"},
                         {"gameFinishedAt", "2025-12-01T00:" + std::to_string(40 - i) + ":00Z"}});
    }
    return {{"games", games}};
}

// Runs the real command on a headless app whose profile look-ups go to a loopback server. Members
// are destroyed in reverse order of declaration: the app goes first, then the server, and only
// then the answer, mutex and hold flag that the server's handler reads. Keep that order when
// adding members.
class OwnSeasons : public ::testing::Test {
protected:
    void SetUp() override { start({}); }
    // The hold is lifted before the shutdown, so a look-up still waiting for its reply can end.
    // The base address outlives the app, so it is put back for whatever test runs next.
    void TearDown() override {
        hold = false;
        if (f.app) f.app->shutdown();
        scout::set_leetify_legacy_base(std::string(scout::kLeetifyLegacyDefaultBase));
    }

    // Clears the two flags first, because they live outside the app and keep their value from one
    // test to the next. The settings file with the user's id is written before the app is built.
    // Tests that need a small thread pool call this a second time, after shutting down and
    // resetting the first app.
    void start(RuntimeOptions runtime) {
        own_seasons_dirty() = false;
        own_seasons_refresh_running() = false;
        qivo::testing::write_file(tmp.path() / "app.qivo" / "qivo.json",
                                  std::string(R"({"steam":{"steamId":")") + kOwnId + R"("}})");
        f.app = std::make_unique<app::App>(f.shell, web::AppContext{}, clock, runtime);
        f.install();
        program::wire_match(*f.app);
        scout::set_leetify_legacy_base(leetify.url("/"));
    }

    // May be called while the server is holding a reply: the handler takes the answer only after
    // the hold ends, so the newest script is the one sent.
    void script(qivo::testing::Reply r) {
        std::lock_guard lock(answer_mu);
        answer = std::move(r);
    }
    void script_profile() { script(qivo::testing::reply(200, season3_profile().dump())); }
    void script_none() { script(qivo::testing::reply(404, "{}")); }

    // The paths asked for so far, in order. A request is listed even while its reply is held,
    // which the pending test uses to know that the first refresh is under way.
    std::vector<std::string> look_ups() const {
        std::vector<std::string> out;
        for (auto& r : leetify.requests()) out.push_back(r.target);
        return out;
    }
    std::vector<std::string> refreshed_events() const {
        std::vector<std::string> out;
        for (auto& e : f.shell.events())
            if (e.event == kOwnSeasonsEvent) out.push_back(e.payload);
        return out;
    }
    std::optional<json> stored() const {
        auto store = platform::open_settings_store(f.shell);
        return (*store)->get(kOwnSeasonsStoreKey);
    }
    // A failed assertion in here leaves only this helper; the calling test runs on with the
    // failure recorded.
    void put_snapshot(const OwnSeasonsSnapshot& s) {
        auto store = platform::open_settings_store(f.shell);
        (*store)->set(kOwnSeasonsStoreKey, to_json_value(s));
        ASSERT_TRUE((*store)->save());
    }
    // A good snapshot fetched `age` seconds before the test clock's time; snapshot(0) is exactly
    // what a refresh made now stores. The 3 is the latest season completed at that time, so the
    // snapshot is not stale on that account.
    OwnSeasonsSnapshot snapshot(std::int64_t age) const {
        return {1, kOwnId, "ok", kSeasonsNow - age, 3u, {kSeason3}};
    }
    platform::CommandAnswer call(bool force) {
        return f.shell.invoke("premier_own_seasons", force ? R"({"force":true})" : R"({"force":false})");
    }
    // Polls for about 10 s (2000 waits of 5 ms) and tests the condition once more at the end, so
    // the result reflects the latest state.
    static bool eventually(const std::function<bool()>& pred) {
        for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(5ms);
        return pred();
    }

    qivo::testing::TempDir tmp;
    qivo::testing::ScopedEnv data{"XDG_DATA_HOME", tmp.path().c_str()};
    // The time stands still, so ages and the fetchedAt values in the expected JSON are exact.
    ManualClock clock{Clock::WallTime{std::chrono::seconds{kSeasonsNow}}};
    std::mutex answer_mu;
    // A test that scripts nothing gets a failing look-up, not an empty success.
    qivo::testing::Reply answer = qivo::testing::reply(500, "");
    // While set, the server holds its answer (at most 10 s).
    std::atomic<bool> hold{false};
    // The wait happens before the lock is taken, so script() never blocks on a held reply.
    qivo::testing::LoopbackHttpServer leetify{[this](const qivo::testing::SeenRequest&) {
        for (int i = 0; i < 2000 && hold; ++i) std::this_thread::sleep_for(5ms);
        std::lock_guard lock(answer_mu);
        return answer;
    }};
    qivo::testing::DispatchFixture f;
};

TEST_F(OwnSeasons, FirstCallLooksUpStoresAndAnnouncesTheLiveView) {
    script_profile();
    auto answer = call(false);
    ASSERT_TRUE(answer.ok) << answer.json;
    const std::string view = R"({"status":"ok","seasons":[)" + write_json_text(kSeason3) +
                             R"(],"freshness":"live","fetchedAt":1772323200,"refreshing":false})";
    EXPECT_EQ(answer.json, view);
    EXPECT_EQ(look_ups(), (std::vector<std::string>{std::string("/api/profile/id/") + kOwnId}));
    EXPECT_EQ(refreshed_events(), (std::vector<std::string>{view}));
    auto kept = stored();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, to_json_value(snapshot(0)));
    EXPECT_EQ((*kept)["schemaVersion"], 1);
    EXPECT_FALSE(own_seasons_refresh_running());

    // A 404 is a valid answer, "none", and not an error. The forced call returns the stored
    // seasons at once with refreshing true, and the new result arrives only through the second
    // event.
    script_none();
    EXPECT_EQ(call(true).json, R"({"status":"ok","seasons":[)" + write_json_text(kSeason3) +
                                   R"(],"freshness":"disk","fetchedAt":1772323200,"refreshing":true})");
    ASSERT_TRUE(eventually([&] { return refreshed_events().size() == 2; }));
    EXPECT_EQ(refreshed_events()[1],
              R"({"status":"none","seasons":[],"freshness":"live","fetchedAt":1772323200,"refreshing":false})");
}

TEST_F(OwnSeasons, AFreshSnapshotIsAnsweredFromDiskWithoutALookUp) {
    put_snapshot(snapshot(3600));
    // A usable reply is ready, so a look-up made by mistake would show in look_ups() and as
    // "live".
    script_profile();
    auto answer = json::parse(call(false).json);
    EXPECT_EQ(answer["freshness"], "disk");
    EXPECT_EQ(answer["refreshing"], false);
    EXPECT_EQ(answer["fetchedAt"], kSeasonsNow - 3600);
    EXPECT_TRUE(look_ups().empty());

    const std::vector<std::pair<std::string, json>> ignored = {
        {"another schema version", [] { auto j = to_json_value(OwnSeasonsSnapshot{}); j["schemaVersion"] = 2; return j; }()},
        {"no fetchedAt", json::parse(R"({"schemaVersion":1,"steamId64":"76561198000000001","status":"ok","seasons":[]})")},
    };
    for (const auto& [name, value] : ignored) {
        SCOPED_TRACE(name);
        auto store = platform::open_settings_store(f.shell);
        (*store)->set(kOwnSeasonsStoreKey, value);
        EXPECT_EQ(load_own_seasons_snapshot(*f.app), std::nullopt);
    }
}

TEST_F(OwnSeasons, StalenessByAgeNeedsASyncThatInsertedMatches) {
    // The age limit is 21600 s, six hours: a snapshot exactly that old is still fresh, one second
    // more is too old. Age alone does not make it stale; it also takes the dirty mark or a true
    // third argument.
    const std::optional<OwnSeasonsSnapshot> young = snapshot(21600), old = snapshot(21601);
    EXPECT_FALSE(own_seasons_stale(young, kOwnId, false, kSeasonsNow));
    EXPECT_FALSE(own_seasons_stale(old, kOwnId, false, kSeasonsNow)) << "no sync inserted matches since start";
    own_seasons_dirty() = true;
    EXPECT_FALSE(own_seasons_stale(young, kOwnId, false, kSeasonsNow));
    EXPECT_TRUE(own_seasons_stale(old, kOwnId, false, kSeasonsNow));
    own_seasons_dirty() = false;
    EXPECT_TRUE(own_seasons_stale(old, kOwnId, true, kSeasonsNow));
    // From here on the mark is off and age plays no part: a missing snapshot, another user's, or
    // one from before the latest season ended is stale by itself.
    EXPECT_TRUE(own_seasons_stale(std::nullopt, kOwnId, false, kSeasonsNow));
    EXPECT_TRUE(own_seasons_stale(young, "76561198000000002", false, kSeasonsNow));
    auto before_season_end = young;
    before_season_end->last_known_latest_completed = 2;
    EXPECT_TRUE(own_seasons_stale(before_season_end, kOwnId, false, kSeasonsNow)) << "a season ended since the fetch";

    put_snapshot(*old);
    script_profile();
    refresh_own_seasons_after_sync(*f.app, 0);
    EXPECT_FALSE(own_seasons_dirty());
    EXPECT_TRUE(look_ups().empty());
    refresh_own_seasons_after_sync(*f.app, 1);
    // The request is listed before its reply has been handled, so the running flag is awaited as
    // well; otherwise the checks below could run before the snapshot is stored.
    ASSERT_TRUE(eventually([&] { return look_ups().size() == 1 && !own_seasons_refresh_running(); }))
        << "the old snapshot is stale now and refreshed in the background";
    EXPECT_FALSE(own_seasons_dirty()) << "a good refresh clears the mark";
    EXPECT_EQ((*stored())["fetchedAt"], kSeasonsNow);
}

TEST_F(OwnSeasons, AFailingLookUpWritesNothingAndAnnouncesWhatIsKept) {
    script(qivo::testing::reply(503, ""));
    auto answer = call(false);
    // With nothing stored there is no earlier view to fall back on, so fetchedAt is null and the
    // error itself is announced.
    EXPECT_EQ(answer.json, R"({"status":"error","seasons":[],"freshness":"live","fetchedAt":null,"refreshing":false})");
    EXPECT_EQ(refreshed_events(), (std::vector<std::string>{answer.json}));
    EXPECT_EQ(stored(), std::nullopt);

    put_snapshot(snapshot(3600));
    own_seasons_dirty() = true;
    // Called directly, the refresh runs on the test's thread, so its event can be checked without
    // waiting.
    EXPECT_EQ(refresh_own_seasons(*f.app, kOwnId), std::nullopt);
    ASSERT_EQ(refreshed_events().size(), 2u);
    EXPECT_EQ(json::parse(refreshed_events()[1])["freshness"], "disk");
    EXPECT_EQ(*stored(), to_json_value(snapshot(3600)));
    EXPECT_TRUE(own_seasons_dirty()) << "a failed refresh leaves the mark";

    (void)refresh_own_seasons(*f.app, "76561198000000002");
    EXPECT_EQ(json::parse(refreshed_events()[2])["status"], "error") << "the kept snapshot is someone else's";
}

TEST_F(OwnSeasons, ASecondCallDuringARefreshAnswersPendingOnATwoThreadPool) {
    // Each command takes one of the pool's two threads: the refresh runs in
    // the first call's own task, so neither waits for a job behind the other.
    f.app->shutdown();
    // Reset before start(), which would otherwise build the new app while the old one still
    // exists.
    f.app.reset();
    start(RuntimeOptions{.async_threads = 2, .blocking_threads = 2, .blocking_queue = 8});
    hold = true;
    script_profile();
    // If an assertion below leaves the test early, the future's destructor waits for this call,
    // which the server's 10 s limit on holding lets finish.
    std::future<platform::CommandAnswer> first = std::async(std::launch::async, [&] { return call(false); });
    ASSERT_TRUE(eventually([&] { return look_ups().size() == 1; }));
    EXPECT_EQ(call(false).json,
              R"({"status":"pending","seasons":[],"freshness":"live","fetchedAt":null,"refreshing":true})");
    // Must come before first.get(), which would otherwise sit out the whole hold.
    hold = false;
    EXPECT_EQ(json::parse(first.get().json)["status"], "ok");
    EXPECT_EQ(look_ups().size(), 1u);
}

TEST_F(OwnSeasons, AnUnreadableReplyFailsTheRefreshAndFreesTheNextOne) {
    script(qivo::testing::reply(200, "<html>busy</html>"));
    auto answer = call(false);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(json::parse(answer.json)["status"], "error");
    EXPECT_FALSE(own_seasons_refresh_running());

    // Nothing was stored by the failed refresh, so even an unforced call looks up again: two
    // requests in all.
    script_none();
    EXPECT_EQ(json::parse(call(false).json)["status"], "none");
    EXPECT_EQ(look_ups().size(), 2u);
}

TEST_F(OwnSeasons, AReplyOverItsCapIsAnErrorAndOneAtItIsRead) {
    for (const auto& [size, status] : {std::pair{kOwnSeasonsFetchCap, "ok"}, std::pair{kOwnSeasonsFetchCap + 1, "error"}}) {
        std::string body = season3_profile().dump();
        body.resize(size, ' ');  // valid JSON either way: only the size differs
        script(qivo::testing::reply(200, body));
        auto answer = call(true);
        ASSERT_TRUE(answer.ok) << answer.json;
        EXPECT_EQ(json::parse(answer.json)["status"], status) << size;
        // Each pass has to start as a first call. With the snapshot of the first pass left in
        // place, the forced call would answer "ok" from disk and refresh behind it, and the
        // oversized reply would not show in the answer.
        own_seasons_refresh_running() = false;
        auto store = platform::open_settings_store(f.shell);
        (*store)->remove(kOwnSeasonsStoreKey);
    }
}

TEST_F(OwnSeasons, ARefreshTheFullPoolRefusesFreesTheFlagAndIsNotReportedAsRunning) {
    f.app->shutdown();
    f.app.reset();
    start(RuntimeOptions{.async_threads = 2, .blocking_threads = 1, .blocking_queue = 1});
    // One job holds the pool's only thread and another its only waiting
    // place until the test ends. Their flags are shared: the jobs may look
    // at them after the test body is gone.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto go = std::make_shared<std::atomic<bool>>(false);
    // Releases the waiting job on every way out of the test, a failed assertion included, and
    // before TearDown shuts the app down.
    struct Go {
        std::shared_ptr<std::atomic<bool>> go;
        ~Go() { *go = true; }
    } release{go};
    ASSERT_TRUE(f.app->runtime().spawn_blocking([started, go] {
        *started = true;
        while (!*go) std::this_thread::sleep_for(1ms);
    }));
    // The first job must have left the queue for the thread; until then it may still occupy the
    // only waiting place, and the next job would be refused.
    ASSERT_TRUE(eventually([&] { return started->load(); }));
    ASSERT_TRUE(f.app->runtime().spawn_blocking([] {}));

    // The background refresh is refused: the flag is free again at once, and
    // the stored view does not say it is refreshing.
    EXPECT_FALSE(spawn_own_seasons_refresh(*f.app, kOwnId));
    EXPECT_FALSE(own_seasons_refresh_running());
    put_snapshot(snapshot(3600));
    // Called directly, not through the dispatcher, so the command runs although the pool is full.
    // The forced refresh is refused, and the hour-old snapshot is returned with refreshing false.
    auto answer = premier_own_seasons(*f.app, true);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->freshness, "disk");
    EXPECT_FALSE(answer->refreshing);

    // Through the dispatcher the command itself is refused, as its task runs
    // on the same pool.
    EXPECT_FALSE(call(false).ok);
    EXPECT_FALSE(own_seasons_refresh_running());
    EXPECT_TRUE(look_ups().empty());
}

}  // namespace
}  // namespace qivo::stats
