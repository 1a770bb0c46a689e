// The leaderboard over a real stats.db: its windows, ties, bans and
// reasons, its agreement with the plain join-then-group statements, the two
// commands, the overlay push and the snapshot.
#include "streaming/bot/leaderboard.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <random>

#include <nlohmann/json.hpp>

#include "ledger_fixture.hpp"
#include "program/lens_wiring.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/obs/obs_routes.hpp"
#include "support/leaderboard_reference.hpp"

namespace qivo::streaming::bot {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t N = 1'700'000'000;  // the fixture clock's Unix time

// Wallet on, currency "gems".
void turn_wallet_on(app::App& app, engine::StreamingState& state, bool on = true) {
    auto config = engine::engine_effective_config(app);
    config.tickets.enabled = on;
    config.tickets.currency_name = "gems";
    std::lock_guard lock(state.config_cache.mu);
    state.config_cache.value = std::move(config);
}

// A list as "viewerKey=amount" texts.
std::vector<std::string> ranked(const json& list) {
    std::vector<std::string> out;
    for (const auto& row : list) out.push_back(row["viewerKey"].get<std::string>() + "=" + row["amount"].dump());
    return out;
}

class LeaderboardTest : public engine::LedgerFixture {
protected:
    LeaderboardTest() { turn_wallet_on(app_, *state_); }

    void viewer(const std::string& key, const std::string& display) {
        exec("INSERT INTO ledger_balance (viewer_key, platform, display, balance, updated) VALUES ('" + key + "', '" +
             key.substr(0, key.find(':')) + "', '" + display + "', 0, 0)");
    }
    void entry(const std::string& key, std::int64_t delta, const std::string& reason, std::int64_t ts) {
        exec("INSERT INTO ledger_entry (viewer_key, platform, delta, reason, event_id, ts) VALUES ('" + key + "', '" +
             key.substr(0, key.find(':')) + "', " + std::to_string(delta) + ", '" + reason + "', NULL, " +
             std::to_string(ts) + ")");
    }
    std::vector<std::string> overlay_of_type(const std::string& type) {
        std::vector<std::string> out;
        for (const auto& text : overlay())
            if (json::parse(text)["type"] == type) out.push_back(text);
        return out;
    }
};

TEST_F(LeaderboardTest, WindowsTiesBansAndReasons) {
    viewer("kick:7", "Kay");
    viewer("twitch:1", "Tee");
    viewer("twitch:2", "Two");
    viewer("twitch:3", "Banned");
    exec("INSERT INTO ledger_ban (viewer_key, ts) VALUES ('twitch:3', 0)");
    entry("twitch:1", 50, "raffle", N - 86'400);  // exactly at the daily start
    entry("kick:7", 50, "kick_sub", N - 10);
    entry("twitch:2", 40, "bet-win", N - 86'401);
    entry("twitch:2", 7, "admin", N - 604'800);  // a positive correction earns
    entry("twitch:2", -30, "bet:win", N - 5);    // stakes, corrections and sets never spend
    entry("twitch:2", -20, "admin", N - 5);
    entry("twitch:2", -5, "admin-set", N - 5);
    entry("twitch:1", -15, "!boom", N - 5);
    entry("kick:7", -15, "gif", N - 5);
    entry("twitch:3", 1000, "raffle", N - 5);   // banned
    entry("twitch:9", 500, "raffle", N - 5);    // no balance row
    entry("kick:7", 100, "raffle", N - 2'592'001);
    entry("twitch:1", 1, "raffle", N - 2'592'000);
    // Coins that only came back, test prizes and balances set by hand are
    // not earnings.
    entry("twitch:2", 900, "refund", N - 5);       // a command's price after its effect failed
    entry("kick:7", 800, "bet-refund", N - 5);     // a stake of a bet called off or refunded at start-up
    entry("twitch:1", 700, "raffle-test", N - 5);  // the streamer's test raffle
    entry("twitch:2", 600, "admin-set", N - 5);    // a balance set by hand
    state_->leaderboard_session_start = static_cast<std::uint64_t>(N - 10);

    json board = build_leaderboard(app_);
    EXPECT_EQ(board["currencyName"], "gems");
    EXPECT_EQ(board["sessionStart"], N - 10);
    EXPECT_EQ(board["earnersDaily"][0], json::parse(R"({"viewerKey":"kick:7","platform":"kick","display":"Kay","amount":50})"));
    struct Case {
        const char* list;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"earnersDaily", {"kick:7=50", "twitch:1=50"}},
        {"earnersWeekly", {"kick:7=50", "twitch:1=50", "twitch:2=47"}},
        {"earnersMonthly", {"twitch:1=51", "kick:7=50", "twitch:2=47"}},
        {"earnersAllTime", {"kick:7=150", "twitch:1=51", "twitch:2=47"}},
        {"earnersSession", {"kick:7=50"}},
        {"spendersDaily", {"kick:7=15", "twitch:1=15"}},
        {"spendersAllTime", {"kick:7=15", "twitch:1=15"}},
        {"spendersSession", {"kick:7=15", "twitch:1=15"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ranked(board[c.list]), c.rows) << c.list;

    // Lifting the ban brings the past entries back.
    exec("DELETE FROM ledger_ban WHERE viewer_key = 'twitch:3'");
    board = build_leaderboard(app_);
    EXPECT_EQ(ranked(board["earnersAllTime"]).front(), "twitch:3=1000");
    EXPECT_EQ(ranked(board["earnersSession"]).front(), "twitch:3=1000");
}

TEST_F(LeaderboardTest, GroupedFirstListsEqualTheJoinThenGroupStatements) {
    // A generated journal: 80 viewers (some without a balance row, some
    // banned), every reason kind, zero and negative deltas, 40 days of time.
    std::mt19937 rng(56);
    const char* reasons[] = {"raffle", "!cmd", "bet:m1", "BET:m2", "admin",      "admin-set",
                             "refund", "bet-win", "gif", "bet-refund", "raffle-test"};
    std::string sql = "BEGIN;";
    for (int v = 0; v < 80; ++v) {
        const std::string key = (v % 3 ? "twitch:" : "kick:") + std::to_string(v);
        if (v % 11 != 0)
            sql += "INSERT INTO ledger_balance VALUES ('" + key + "', '" + key.substr(0, key.find(':')) + "', 'd" +
                   std::to_string(v) + "', 0, 0);";
        if (v % 13 == 0) sql += "INSERT INTO ledger_ban VALUES ('" + key + "', 0);";
    }
    for (int i = 0; i < 3000; ++i) {
        const int v = static_cast<int>(rng() % 80);
        const std::string key = (v % 3 ? "twitch:" : "kick:") + std::to_string(v);
        const std::int64_t delta = static_cast<std::int64_t>(rng() % 61) - 30;
        const std::int64_t ts = N - static_cast<std::int64_t>(rng() % (40 * 86'400));
        sql += "INSERT INTO ledger_entry (viewer_key, platform, delta, reason, event_id, ts) VALUES ('" + key + "', '" +
               key.substr(0, key.find(':')) + "', " + std::to_string(delta) + ", '" + reasons[rng() % std::size(reasons)] + "', NULL, " +
               std::to_string(ts) + ");";
    }
    exec(sql + "COMMIT;");

    auto lock = db_->lock();
    const std::int64_t starts[] = {0, N - kMonthSecs, N - kWeekSecs, N - kDaySecs, N - 2 * kDaySecs - 3600};
    for (bool earners : {true, false}) {
        for (std::size_t w = 0; w < std::size(starts); ++w) {
            for (std::int64_t limit : {10, 1000}) {
                auto side = earners ? LeaderboardSide::earners : LeaderboardSide::spenders;
                auto ours = leaderboard_list(*lock, side, starts[w], w == 0, limit);
                auto reference = testing::reference_leaderboard_list(*lock, earners, starts[w], limit);
                ASSERT_FALSE(reference.empty());
                EXPECT_EQ(ours, reference) << (earners ? "earners" : "spenders") << " window " << w << " limit " << limit;
            }
        }
    }
}

TEST_F(LeaderboardTest, WalletOffGivesTheEmptyPayloadWhateverTheLedgerHolds) {
    viewer("twitch:1", "Tee");
    entry("twitch:1", 5, "raffle", N);
    turn_wallet_on(app_, *state_, false);
    EXPECT_EQ(build_leaderboard(app_), empty_leaderboard());
    const json empty = empty_leaderboard();
    EXPECT_EQ(empty["currencyName"], "");
    EXPECT_EQ(empty["sessionStart"], 0);
    EXPECT_EQ(empty.size(), 12u);
    for (const auto& [key, value] : empty.items()) {
        if (key != "currencyName" && key != "sessionStart") {
            EXPECT_EQ(value, json::array()) << key;
        }
    }
}

TEST_F(LeaderboardTest, ResetStartsANewSessionAndPushesOnce) {
    viewer("twitch:1", "Tee");
    entry("twitch:1", 5, "raffle", N);
    EXPECT_EQ(ranked(json::parse(call("streaming_leaderboard").substr(3))["earnersSession"]),
              std::vector<std::string>{"twitch:1=5"});

    clock_.advance(100s);
    EXPECT_EQ(call("streaming_leaderboard_reset"), "ok null");
    EXPECT_EQ(state_->leaderboard_session_start.load(), static_cast<std::uint64_t>(N + 100));
    auto pushed = overlay_of_type("leaderboard");
    ASSERT_EQ(pushed.size(), 1u);
    json payload = json::parse(pushed[0])["payload"];
    EXPECT_EQ(payload["sessionStart"], N + 100);
    EXPECT_EQ(payload["earnersSession"], json::array());
    EXPECT_EQ(ranked(payload["earnersAllTime"]), std::vector<std::string>{"twitch:1=5"});

    entry("twitch:1", 9, "raffle", N + 100);
    EXPECT_EQ(ranked(json::parse(call("streaming_leaderboard").substr(3))["earnersSession"]),
              std::vector<std::string>{"twitch:1=9"});
}

TEST_F(LeaderboardTest, ActivityReadsTheLedgerOnlyForAListeningPage) {
    viewer("twitch:1", "Tee");
    entry("twitch:1", 5, "raffle", N);
    engine::record_activity(app_, "twitch", "Tee", "!boom", 5, "gems", "command");
    auto pushed = overlay_of_type("leaderboard");
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(ranked(json::parse(pushed[0])["payload"]["earnersAllTime"]), std::vector<std::string>{"twitch:1=5"});

    // Without a listening page the activity item goes out and the ledger is
    // not read: it returns while this test holds the database.
    overlay_tap_.reset();
    std::optional<stats::StatsDb::Lock> held;
    held.emplace(db_->lock());
    auto done = std::async(std::launch::async,
                           [&] { engine::record_activity(app_, "twitch", "Tee", "!boom", 5, "gems", "command"); });
    const bool returned = done.wait_for(10s) == std::future_status::ready;
    held.reset();
    done.wait();
    EXPECT_TRUE(returned) << "the push waited for stats.db without a listening page";
    EXPECT_EQ(payloads(engine::kActivityEvent).size(), 2u);
}

// The overlay's board follows balances the ledger moves without an activity
// item, as the program wires it: the streamer's grant ("Sam — 2" would stay
// on the overlay while the window said 102) and a ban.
TEST_F(LeaderboardTest, TheOverlayHearsGrantsAndBans) {
    program::wire_lens(app_);
    viewer("twitch:1", "Sam");
    entry("twitch:1", 2, "raffle", N);
    const auto last_board = [&] {
        auto pushed = overlay_of_type("leaderboard");
        return pushed.empty() ? json() : json::parse(pushed.back())["payload"];
    };
    EXPECT_EQ(call("streaming_ledger_adjust", R"({"args":{"viewerKey":"twitch:1","delta":100}})"), "ok 100");
    EXPECT_EQ(ranked(last_board()["earnersSession"]), std::vector<std::string>{"twitch:1=102"});

    EXPECT_EQ(call("streaming_ledger_ban", R"({"args":{"viewerKey":"twitch:1","banned":true}})"), "ok null");
    EXPECT_EQ(last_board()["earnersSession"], json::array());
    EXPECT_EQ(call("streaming_ledger_ban", R"({"args":{"viewerKey":"twitch:1","banned":false}})"), "ok null");
    EXPECT_EQ(ranked(last_board()["earnersSession"]), std::vector<std::string>{"twitch:1=102"});
    EXPECT_EQ(overlay_of_type("leaderboard").size(), 3u);
}

TEST_F(LeaderboardTest, SnapshotCarriesTheRealPayload) {
    viewer("kick:7", "Kay");
    entry("kick:7", 12, "kick_kicks", N);
    json snap = obs::build_obs_snapshot(app_);
    EXPECT_EQ(snap["leaderboardState"], build_leaderboard(app_));
    EXPECT_EQ(ranked(snap["leaderboardState"]["earnersDaily"]), std::vector<std::string>{"kick:7=12"});
}

class LeaderboardWithoutDb : public engine::EngineFixture {};

TEST_F(LeaderboardWithoutDb, NoStatsDbGivesTheEmptyPayload) {
    turn_wallet_on(app_, *state_);
    EXPECT_EQ(build_leaderboard(app_), empty_leaderboard());
    EXPECT_EQ(json::parse(call("streaming_leaderboard").substr(3)), empty_leaderboard());
}

}  // namespace
}  // namespace qivo::streaming::bot
