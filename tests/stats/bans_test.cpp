// Ban tracking on a real stats.db with a local server answering as the
// Steam Web API: the justice rule, the justice list and dismissal, the
// profile refresh, and the re-scan worker on a manual clock.
#include "stats/bans.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/meta.hpp"
#include "stats/stats_start.hpp"
#include "stats_fixture.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"

namespace qivo::stats {
namespace {

using namespace std::chrono_literals;
using qivo::testing::Reply;
using qivo::testing::reply;
using qivo::testing::SeenRequest;

constexpr std::int64_t kDay = 86400;

// The ids of a request's `steamids` value.
std::vector<std::string> ids_of(const SeenRequest& r) {
    std::vector<std::string> out;
    const std::string list = r.query_value("steamids").value_or("");
    // A missing or empty value still gives one id, the empty string, so the size of the result is
    // never 0.
    for (std::size_t pos = 0;;) {
        auto sep = list.find(',', pos);
        out.push_back(list.substr(pos, sep - pos));
        if (sep == std::string::npos) return out;
        pos = sep + 1;
    }
}

nlohmann::json ban(std::string id, bool vac, int game_bans, std::optional<int> days = std::nullopt) {
    nlohmann::json e = {{"SteamId", id}, {"VACBanned", vac}, {"NumberOfGameBans", game_bans}, {"EconomyBan", "none"}};
    if (days) e["DaysSinceLastBan"] = *days;
    return e;
}

// The code under test runs on the test thread, a scan thread or the app's worker, uses the
// database in db_ and sends its requests to server_, whose handler serve() answers from bans_,
// bans_status_ and hold_. The tests change those through answer_bans(), fail_bans(), hold_bans()
// and release(), and mu_ guards them because the handler runs on another thread. Results are
// checked in the database, in the requests the server saw and in the events of shell_.
class Bans : public testing::StatsDbTest {
protected:
    // An empty optional is stored as NULL: no last_check means the player was never checked, which
    // the justice rule treats differently from a clean earlier check.
    struct PlayerRow {
        std::string id;
        std::int64_t last_seen = 0;
        std::int64_t vac = 0;
        std::int64_t game_bans = 0;
        std::optional<std::int64_t> last_check{};
        std::int64_t flagged = 0;
        std::optional<std::int64_t> ban_seen_at{};
        std::string persona = "";
        std::optional<std::string> avatar{};
    };

    void SetUp() override {
        StatsDbTest::SetUp();
        // Put in place before the app is built. The worker needs its key from here, as
        // spawn_ban_rescan_thread() is given nothing but the app; rescan_bans() takes the key as
        // an argument.
        qivo::testing::write_file(dir_.path() / "xdg" / "app.qivo" / "qivo.json", R"({"steam":{"apiKey":"KEY"}})");
        app_ = std::make_unique<app::App>(shell_, web::AppContext{}, clock_);
        app_->states().put(db_);
        // The base address outlives the fixture, so TearDown() has to put the default back, or a
        // later test would talk to a server that is gone.
        steam::set_steam_api_base(server_.url("/"));
    }
    void TearDown() override {
        // First let go of any held answer: a handler still waiting in serve() would keep its
        // request open while the app shuts down. The base address is reset last, when this app is
        // no longer there to send to the real service.
        release();
        app_->shutdown();
        app_.reset();
        steam::set_steam_api_base(std::string(steam::kSteamApiDefaultBase));
    }

    std::int64_t now() const { return unix_now_secs(clock_); }

    // last_seen fills first_seen too (?4 is used twice), and the encounter count is 1. The
    // database lock is taken in here, so call this without holding it.
    void add_player(const PlayerRow& p) {
        auto lock = db().lock();
        auto stmt = lock->prepare(
            "INSERT INTO scout_players (steam_id64, persona, avatar, first_seen, last_seen, encounter_count, "
            "vac_banned, game_bans, last_ban_check, banned_after_encounter, ban_seen_at) "
            "VALUES (?1, ?2, ?3, ?4, ?4, 1, ?5, ?6, ?7, ?8, ?9)");
        ASSERT_TRUE(stmt) << stmt.error();
        ASSERT_TRUE(stmt->bind_all(p.id, p.persona, p.avatar, p.last_seen, p.vac, p.game_bans, p.last_check,
                                   p.flagged, p.ban_seen_at));
        ASSERT_TRUE(stmt->run());
    }

    struct Stored {
        std::int64_t vac, game_bans;
        std::optional<std::int64_t> days, last_check;
        std::int64_t flagged;
        std::optional<std::int64_t> ban_seen_at;
        std::string persona;
        std::optional<std::string> avatar;
    };
    Stored stored(std::string_view id) {
        auto lock = db().lock();
        auto stmt = lock->prepare(
            "SELECT vac_banned, game_bans, days_since_last_ban, last_ban_check, banned_after_encounter, ban_seen_at, "
            "persona, avatar FROM scout_players WHERE steam_id64 = ?1");
        EXPECT_TRUE(stmt->bind_all(id));
        EXPECT_TRUE(*stmt->step()) << id;
        auto r = stmt->row();
        // Filled by position: the SELECT list and the members of Stored have the same order and
        // must change together.
        return {*r.int64(0), *r.int64(1), *r.opt_int64(2), *r.opt_int64(3),
                *r.int64(4), *r.opt_int64(5), *r.text(6), *r.opt_text(7)};
    }

    std::optional<std::string> watermark() {
        auto lock = db().lock();
        return meta_get(lock.conn(), kLastBanScanKey);
    }

    std::vector<SeenRequest> requests_to(std::string_view path) const {
        std::vector<SeenRequest> out;
        for (auto& r : server_.requests())
            if (r.path() == path) out.push_back(r);
        return out;
    }
    std::vector<std::string> justice_events() const {
        std::vector<std::string> out;
        for (auto& e : shell_.events())
            if (e.event == kJusticeEvent) out.push_back(e.payload);
        return out;
    }

    // Waits (real time, bounded) until `pred` holds.
    static bool eventually(const std::function<bool()>& pred) {
        // 2000 rounds of 5 ms are at least 10 s. pred runs many times, so it must not change
        // anything; the extra call after the loop covers the last sleep.
        for (int i = 0; i < 2000; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return pred();
    }

    // Answers for the bans route: the entries for the ids asked, or a status.
    void answer_bans(std::vector<nlohmann::json> entries) {
        std::lock_guard lock(mu_);
        bans_ = std::move(entries);
        bans_status_ = 200;
    }
    void fail_bans(int status) {
        std::lock_guard lock(mu_);
        bans_status_ = status;
    }
    // Holds every bans answer until release().
    void hold_bans() {
        std::lock_guard lock(mu_);
        hold_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mu_);
            hold_ = false;
        }
        cv_.notify_all();
    }

    Reply serve(const SeenRequest& r) {
        std::unique_lock lock(mu_);
        // Profile requests are answered at once, whatever hold_ and bans_status_ say. Any other
        // path is treated as the bans route.
        if (r.path() == "/ISteamUser/GetPlayerSummaries/v2/") {
            auto players = nlohmann::json::array();
            for (auto& id : ids_of(r)) players.push_back({{"steamid", id}, {"personaname", "name-" + id}, {"avatarfull", id + ".png"}});
            return reply(200, nlohmann::json{{"response", {{"players", players}}}}.dump());
        }
        // Counted before the wait, so held_ > 0 tells a test that a request has arrived and is
        // still unanswered.
        if (hold_) ++held_;
        cv_.wait(lock, [&] { return !hold_; });
        if (bans_status_ != 200) return reply(bans_status_, "{}");
        auto players = nlohmann::json::array();
        const auto asked = ids_of(r);
        // An asked id without an entry is missing from the reply, and an entry that was not asked
        // for stays out of it, so a test can list entries for players the scan should leave alone.
        for (auto& e : bans_)
            if (std::find(asked.begin(), asked.end(), e["SteamId"].get<std::string>()) != asked.end())
                players.push_back(e);
        return reply(200, nlohmann::json{{"players", players}}.dump());
    }

    ManualClock clock_;
    qivo::testing::ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "xdg").c_str()};
    platform::HeadlessShell shell_{"app.qivo"};
    std::unique_ptr<app::App> app_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<nlohmann::json> bans_;
    int bans_status_ = 200;
    bool hold_ = false;
    std::atomic<int> held_{0};
    // Must stay the last member: its handler uses the mutex, the condition variable and the
    // answers above, so it has to be built after them and destroyed before them.
    qivo::testing::LoopbackHttpServer server_{[this](const SeenRequest& r) { return serve(r); }};
};

TEST_F(Bans, JusticeRuleFlagsOnlyBansThatCameAfterTheLastSharedMatch) {
    const std::int64_t t = now();
    // Never checked, so the day count decides: the ban is 3 days old and the last match 10 days
    // ago, so the ban came later. For "recent" the match was yesterday and the ban came first.
    add_player({.id = "first", .last_seen = t - 10 * kDay});
    add_player({.id = "recent", .last_seen = t - 1 * kDay});
    // Checked before, so old and new state are compared. One game ban stays one, and the new VAC
    // ban beside it does not count; in the next row 0 game bans become 1, and that does.
    add_player({.id = "gb1", .last_seen = t - kDay, .game_bans = 1, .last_check = t - 2 * kDay});
    add_player({.id = "vacgb", .last_seen = t - kDay, .vac = 1, .last_check = t - 2 * kDay});
    add_player({.id = "clean", .last_seen = t - kDay, .last_check = t - 2 * kDay});
    add_player({.id = "already", .last_seen = t - kDay, .vac = 1, .last_check = t - 2 * kDay, .flagged = 1,
                .ban_seen_at = 5});
    add_player({.id = "unanswered", .last_seen = t - kDay});
    add_player({.id = "old", .last_seen = t - 366 * kDay});
    answer_bans({ban("first", true, 0, 3), ban("recent", true, 0, 3), ban("gb1", true, 1, 0), ban("vacgb", true, 1, 0),
                 ban("clean", true, 0, 0), ban("already", true, 3, 0), ban("old", true, 0, 0)});

    const auto outcome = rescan_bans(*app_, "KEY");
    EXPECT_TRUE(outcome.completed);
    // These are first, vacgb and clean; already keeps its earlier flag and is not counted again.
    EXPECT_EQ(outcome.flagged, 3);

    auto first = stored("first");
    EXPECT_EQ(first.flagged, 1);
    EXPECT_EQ(first.ban_seen_at, t);
    EXPECT_EQ(first.last_check, t);
    auto recent = stored("recent");
    EXPECT_EQ(recent.flagged, 0) << "the ban is older than the last shared match";
    EXPECT_EQ(recent.vac, 1);
    EXPECT_EQ(recent.days, 3);
    EXPECT_EQ(recent.last_check, t);
    EXPECT_EQ(stored("gb1").flagged, 0) << "one game ban before, a VAC ban and still one game ban now";
    EXPECT_EQ(stored("vacgb").flagged, 1) << "game bans 0 -> 1 on top of a VAC ban";
    EXPECT_EQ(stored("clean").flagged, 1) << "clean at the last check, banned now";
    auto already = stored("already");
    EXPECT_EQ(already.flagged, 1);
    EXPECT_EQ(already.ban_seen_at, 5) << "the flag and its time stay as they were";
    EXPECT_EQ(already.game_bans, 3) << "the ban columns are still updated";
    EXPECT_EQ(stored("unanswered").last_check, std::nullopt);
    EXPECT_EQ(stored("old").last_check, std::nullopt) << "not seen in the past year: not asked";
    const auto asked = requests_to("/ISteamUser/GetPlayerBans/v1/");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(ids_of(asked[0]).size(), 7u);
}

TEST_F(Bans, FirstCheckWithAHugeDayCountIsNotFlagged) {
    const BanScanRow row{"x", false, 0, std::nullopt, 100, false};
    // This count times 86400 does not fit into 64 bits. The ban has to come out as long past, not
    // wrap round into a recent one.
    EXPECT_FALSE(justice_flag(row, {true, 0, false, std::numeric_limits<std::int64_t>::max()}, 200));
    // Taken as 0 days, the ban falls at 200, after the last match at 100. Without a count the ban
    // cannot be placed in time, and the next line expects no flag.
    EXPECT_TRUE(justice_flag(row, {true, 0, false, -4}, 200)) << "a negative day count counts as today";
    EXPECT_FALSE(justice_flag(row, {true, 0, false, std::nullopt}, 200));
}

TEST_F(Bans, JusticeListDismissalAndProfileRefresh) {
    const std::int64_t t = now();
    // Rows come with the newest ban_seen_at first: a (300), b (200), then c, which has none. d is
    // not flagged, so it adds to totalTracked alone.
    add_player({.id = "a", .last_seen = t, .vac = 1, .flagged = 1, .ban_seen_at = 300});
    add_player({.id = "b", .last_seen = t, .game_bans = 2, .flagged = 1, .ban_seen_at = 200, .persona = "bee",
                .avatar = "b.png"});
    add_player({.id = "c", .last_seen = t, .flagged = 1, .persona = "cee"});
    add_player({.id = "d", .last_seen = t});
    // The later row by started_at supplies the last match: 20, de_inferno, an enemy, a win.
    // lastSeenAt is that 20 and not the last_seen column, and it is 0 for players without
    // encounters. encounterCount stays at the stored 1 although there are two rows here.
    exec("INSERT INTO encounters (steam_id64, map, started_at, was_enemy, result) VALUES "
         "('a', 'de_old', 10, 0, 'loss'), ('a', 'de_inferno', 20, 1, 'win')");

    qivo::testing::DispatchFixture f;
    f.app = std::make_unique<app::App>(f.shell, web::AppContext{}, clock_);
    f.app->states().put(db_);
    f.install();
    {
        auto lock = db().lock();
        ASSERT_TRUE(meta_put(lock.conn(), kLastBanScanKey, "abc"));
    }
    auto answer = f.shell.invoke("encounters_justice");
    ASSERT_TRUE(answer.ok) << answer.json;
    // Compared as text, so the order of the keys is part of the check. The watermark "abc" is no
    // number and shows as null; "-12" further down is one and is passed on as it is.
    EXPECT_EQ(answer.json,
              R"({"rows":[)"
              R"({"steamId64":"a","persona":"","avatar":null,"encounterCount":1,"lastSeenAt":20,"lastMap":"de_inferno",)"
              R"("lastWasEnemy":true,"vacBanned":true,"gameBans":0,"daysSinceLastBan":null,"banSeenAt":300,"lastResult":"win"},)"
              R"({"steamId64":"b","persona":"bee","avatar":"b.png","encounterCount":1,"lastSeenAt":0,"lastMap":null,)"
              R"("lastWasEnemy":null,"vacBanned":false,"gameBans":2,"daysSinceLastBan":null,"banSeenAt":200,"lastResult":null},)"
              R"({"steamId64":"c","persona":"cee","avatar":null,"encounterCount":1,"lastSeenAt":0,"lastMap":null,)"
              R"("lastWasEnemy":null,"vacBanned":false,"gameBans":0,"daysSinceLastBan":null,"banSeenAt":null,"lastResult":null}],)"
              R"("totalTracked":4,"totalBannedAfter":3,"lastScanAt":null})");

    ASSERT_TRUE(f.shell.invoke("encounters_dismiss", R"({"steamId64":"a"})").ok);
    ASSERT_EQ(f.shell.invoke("encounters_dismiss", R"({"steamId64":"nobody"})").json, "null");
    EXPECT_FALSE(f.shell.invoke("encounters_dismiss", R"({"steamId64":5})").ok);
    {
        auto lock = db().lock();
        ASSERT_TRUE(meta_put(lock.conn(), kLastBanScanKey, "-12"));
    }
    auto after = nlohmann::json::parse(f.shell.invoke("encounters_justice").json);
    ASSERT_EQ(after["rows"].size(), 2u);
    EXPECT_EQ(after["rows"][0]["steamId64"], "b");
    EXPECT_EQ(after["totalBannedAfter"], 3) << "a dismissed player still counts";
    EXPECT_EQ(after["lastScanAt"], -12);

    // e lacks a name and c a picture, so one request asks for both. What is already stored is
    // kept, and just the gap is filled.
    add_player({.id = "e", .last_seen = t, .flagged = 1, .avatar = "keep.png"});
    refresh_flagged_profiles(db(), "KEY");
    const auto asked = requests_to("/ISteamUser/GetPlayerSummaries/v2/");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(ids_of(asked[0]), (std::vector<std::string>{"c", "e"})) << "not the dismissed one, not the complete one";
    auto c = stored("c");
    EXPECT_EQ(c.persona, "cee") << "a stored name stays";
    EXPECT_EQ(c.avatar, "c.png");
    auto e = stored("e");
    EXPECT_EQ(e.persona, "name-e");
    EXPECT_EQ(e.avatar, "keep.png") << "a stored avatar stays";
    refresh_flagged_profiles(db(), "");
    EXPECT_EQ(requests_to("/ISteamUser/GetPlayerSummaries/v2/").size(), 1u) << "no key: no request";
}

TEST(BanScanDue, MissingUnreadableOrOneDayOld) {
    const std::int64_t now = 1'000'000;
    // One day before now is 913600, which is due; one second later, 913601, is not. Read as a
    // number, " 999999" would be one second old and not due, so the space has to make it
    // unreadable. The last value is the smallest 64-bit integer, where now minus the mark does not
    // fit into 64 bits.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {std::nullopt, true},  {"abc", true},  {" 999999", true}, {std::to_string(now - 86400), true},
        {"+913600", true},     {std::to_string(now - 86399), false}, {std::to_string(now), false},
        {"-9223372036854775808", true},
    };
    for (const auto& [mark, due] : cases) EXPECT_EQ(ban_scan_due(mark, now), due) << mark.value_or("<none>");
}

TEST_F(Bans, WorkerScansOnceADayInPacedChunks) {
    const std::int64_t t = now();
    std::vector<nlohmann::json> entries;
    for (int i = 0; i < 150; ++i) {
        const std::string id = std::to_string(76561198000000000 + i);
        add_player({.id = id, .last_seen = t - i});
        entries.push_back(ban(id, false, 0));
    }
    answer_bans(entries);
    // Flagged long ago and nameless: refreshed at start-up, not scanned.
    add_player({.id = "flagged", .last_seen = t - 400 * kDay, .flagged = 1});
    {
        auto lock = db().lock();
        ASSERT_TRUE(meta_put(lock.conn(), kLastBanScanKey, "abc"));
    }
    ASSERT_TRUE(spawn_ban_rescan_thread(*app_));

    // Wait for the sleep before moving the clock; otherwise the 20 s could start counting after
    // the advance.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(19s);
    EXPECT_EQ(clock_.sleepers(), 1u) << "the worker still waits out its first 20 s";
    EXPECT_TRUE(justice_events().empty());
    EXPECT_TRUE(server_.requests().empty());
    clock_.advance(1s);
    ASSERT_TRUE(eventually([&] { return !justice_events().empty(); }));
    EXPECT_EQ(justice_events()[0], "0") << "the start-up notice";
    EXPECT_EQ(stored("flagged").persona, "name-flagged") << "the start-up profile refresh ran first";

    // The scan: 100 ids, a pause of 0.4 s, then the last 50.
    ASSERT_TRUE(eventually([&] { return requests_to("/ISteamUser/GetPlayerBans/v1/").size() == 1; }));
    // The first request is already in, so the sleep found here is the pause between the chunks and
    // not the 20 s wait.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(399ms);
    EXPECT_EQ(clock_.sleepers(), 1u) << "the worker still waits out the pause";
    EXPECT_EQ(requests_to("/ISteamUser/GetPlayerBans/v1/").size(), 1u);
    clock_.advance(1ms);
    ASSERT_TRUE(eventually([&] { return justice_events().size() == 2; }));
    const auto asked = requests_to("/ISteamUser/GetPlayerBans/v1/");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(ids_of(asked[0]).size(), 100u);
    EXPECT_EQ(ids_of(asked[1]).size(), 50u);
    EXPECT_EQ(justice_events()[1], "0");
    // The clock moved 19 s and 1 s after t; the pause of 0.4 s adds no whole second.
    EXPECT_EQ(watermark(), std::to_string(t + 20));

    // The next checks find the watermark fresh until a day has passed.
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    for (int i = 0; i < 3; ++i) {
        clock_.advance(300s);
        ASSERT_TRUE(clock_.wait_for_sleepers(1));
    }
    EXPECT_EQ(requests_to("/ISteamUser/GetPlayerBans/v1/").size(), 2u);
    {
        auto lock = db().lock();
        // Ageing the mark saves stepping through 86400 / 300 = 288 checks. At the next one it is
        // 86700 s old and due.
        ASSERT_TRUE(meta_put(lock.conn(), kLastBanScanKey, std::to_string(now() - 86400)));
    }
    clock_.advance(300s);
    ASSERT_TRUE(eventually([&] { return requests_to("/ISteamUser/GetPlayerBans/v1/").size() == 3; }));
}

TEST_F(Bans, WorkerWritesNothingWhenEveryRequestFails) {
    add_player({.id = "1", .last_seen = now()});
    fail_bans(500);
    ASSERT_TRUE(spawn_ban_rescan_thread(*app_));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    clock_.advance(20s);
    ASSERT_TRUE(eventually([&] { return requests_to("/ISteamUser/GetPlayerBans/v1/").size() == 1; }));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
    // No usable answer came, so no mark is written and the scan stays due; a mark here would put
    // the next try off by a day.
    EXPECT_EQ(watermark(), std::nullopt);
    EXPECT_EQ(justice_events(), (std::vector<std::string>{"0"})) << "only the start-up notice";
    clock_.advance(300s);
    ASSERT_TRUE(eventually([&] { return requests_to("/ISteamUser/GetPlayerBans/v1/").size() == 2; }))
        << "tried again at the next check";
}

TEST_F(Bans, TheDatabaseAnswersWhileARequestIsPending) {
    add_player({.id = "1", .last_seen = now()});
    answer_bans({ban("1", false, 0)});
    hold_bans();
    qivo::testing::DispatchFixture f;
    f.app = std::make_unique<app::App>(f.shell, web::AppContext{}, clock_);
    f.app->states().put(db_);
    f.install();

    std::thread scan([&] { (void)rescan_bans(*app_, "KEY"); });
    ASSERT_TRUE(eventually([&] { return held_.load() > 0; }));
    // The request is known to be pending now. If the scan held the database lock across it, this
    // command could not get the lock and would run into its 5 s limit.
    auto history = f.shell.invoke("stats_get_history", R"({"limit":10,"offset":0})", "main", 5s);
    EXPECT_TRUE(history.ok) << history.json;
    // Has to come before join(): the scan cannot end while its answer is held.
    release();
    scan.join();
    EXPECT_EQ(stored("1").last_check, now());
}

}  // namespace
}  // namespace qivo::stats
