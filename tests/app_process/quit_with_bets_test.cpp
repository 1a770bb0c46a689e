// The real program quit while its chat queue holds a round bet's
// confirmations: the quit ends within its bound whatever the queue holds,
// the ledger and the open wagers are kept, and the next start refunds the
// wagers exactly, says so in Twitch chat and does not open and announce the
// round's bet again. Twitch (Helix and EventSub) and the game are loopback
// stand-ins; what reaches Twitch chat is read word for word.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/sqlite.hpp"
#include "support/build_paths.hpp"
#include "support/eventsub_peer.hpp"
#include "support/eventually.hpp"
#include "support/game_link.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/scripted_service.hpp"
#include "support/temp_dir.hpp"

namespace qivo::quit_with_bets {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

// settings() and post() both take the token from here, so the posts carry the one the program is
// configured with.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kSelf = "76561198000000001";
// Two limits hold this number. It must stay well above the 20 confirmations that go out at once,
// or nothing is left queued at the quit. It must not pass 100, because viewer ids count up from
// 500 and the balance sums select 'twitch:5%'.
constexpr int kViewers = 60;
// The chat command further down spells this amount out as "!bet win 10", so the two change
// together.
constexpr int kStake = 10;
constexpr int kFunds = 1000;

// These texts are compared whole, so a change of one character in the program's wording fails the
// test. The game counts rounds from 0 in its posts and the chat from 1: round 0 in freezetime is
// "Round 1".
const std::string kRoundOneOpen =
    "\U0001F3B2 Round 1 bet OPEN \u2014 !bet win 100 / !bet loss 100 \u00B7 stake your gems!";
const std::string kRoundOneVoided = "\U0001F3B2 Round 1 \u2014 win or lose? voided \u2014 all bets refunded.";
const std::string kRoundTwoOpen =
    "\U0001F3B2 Round 2 bet OPEN \u2014 !bet win 100 / !bet loss 100 \u00B7 stake your gems!";

// Only the round bet is enabled. A survive or match bet would add its own chat lines and upset the
// exact list compared at the end.
json settings() {
    return {{"gsi", {{"installed", true}, {"port", 42775}, {"token", kToken}}},
            {"streaming",
             {{"twitchStreamer",
               {{"accessToken", "tok"},
                {"refreshToken", "ref"},
                {"expiresAt", 4102444800},
                {"login", "streamer"},
                {"userId", "1001"},
                {"scopes", {"user:read:chat", "user:write:chat"}}}}}},
            {"streamingConfig",
             {{"automationEnabled", true},
              {"rules", json::array()},
              {"outputs", {{"twitch", true}, {"kick", false}}},
              {"commands", {{"enabled", true}}},
              {"tickets", {{"enabled", true}, {"currencyName", "gems"}}},
              {"betting",
               {{"enabled", true},
                {"primed", true},
                {"round", {{"enabled", true}}},
                {"survive", {{"enabled", false}}},
                {"match", {{"enabled", false}}}}}}}};
}

// The game's post of one moment of a competitive match on de_mirage.
void post(std::uint16_t port, const std::string& phase, int round, const json& round_block) {
    // CT's score is the round number and T's stays 0, as if CT had won each round so far: round 1
    // is posted as 1-0.
    const json body = {{"auth", {{"token", kToken}}},
                       {"provider", {{"name", "Counter-Strike 2"}, {"appid", 730}, {"steamid", kSelf}}},
                       {"map", {{"mode", "competitive"}, {"name", "de_mirage"}, {"phase", phase}, {"round", round},
                                {"team_ct", {{"score", round}}}, {"team_t", {{"score", 0}}}}},
                       {"round", round_block},
                       {"player", {{"steamid", kSelf}, {"name", "player"}, {"team", "CT"}, {"activity", "playing"},
                                   {"state", {{"health", 100}}}}}};
    // The reply is awaited before returning, so successive posts reach the program in the order
    // they are written in the test.
    auto reply = testing::http_request(port, "POST", "/", body.dump());
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
}

// The fixture outlives both runs of the program: the data folder carries the wagers from the first
// to the second, and the recorded chat spans both. The replies and the settings file are in place
// before the test body starts anything.
class QuitWithBets : public ::testing::Test {
protected:
    QuitWithBets() {
        // The login, user id and scopes repeat those in settings(), so the token check describes
        // the same account.
        twitch_.on("GET", "/oauth2/validate", testing::reply(200, json{{"client_id", "x"}, {"login", "streamer"},
                                                                       {"user_id", "1001"}, {"expires_in", 14400},
                                                                       {"scopes", {"user:read:chat", "user:write:chat"}}}
                                                                      .dump(),
                                                                  {{"Content-Type", "application/json"}}));
        twitch_.on("POST", "/helix/eventsub/subscriptions",
                   testing::reply(202, R"({"data":[{"id":"sub-1","status":"enabled","type":"channel.chat.message"}]})",
                                  {{"Content-Type", "application/json"}}));
        testing::write_file(folder() / "qivo.json", settings().dump());
    }
    // The destructor body runs before any member is destroyed, so the peer stops while the other
    // members still exist.
    ~QuitWithBets() override { eventsub_.stop(); }

    fs::path folder() const { return data_ / "app.qivo"; }
    fs::path db() const { return folder() / "stats.db"; }

    testing::EnvChange env() const {
        testing::EnvChange e = testing::app_env(data_.path().string());
        e.set["QIVO_PROBE_TWITCH_BASE"] = twitch_.base();
        e.set["QIVO_PROBE_TWITCH_EVENTSUB_BASE"] = eventsub_.url();
        return e;
    }

    // Each call builds a new list from everything posted so far. A body without "message" becomes
    // an empty string rather than being dropped, so positions and sizes still match the posts.
    std::vector<std::string> twitch_chat() const {
        std::vector<std::string> out;
        for (const auto& b : twitch_.bodies("POST", testing::FakeTwitch::kChatPath)) out.push_back(b.value("message", ""));
        return out;
    }
    // Searches the whole history, so a message that arrived before the call counts too.
    bool twitch_got(const std::string& text) const {
        return testing::eventually([&] {
            for (const auto& m : twitch_chat())
                if (m == text) return true;
            return false;
        }, 60s);
    }

    // One whole-number answer of a statement on the program's database.
    std::int64_t count(const std::string& sql) const {
        // A connection is opened for each call, and -1 stands for a file that can't be opened or a
        // query without a value. No row count is -1, so a polling caller just tries again.
        auto conn = SqliteConnection::open(db(), SqliteOpen::read_only);
        if (!conn) return -1;
        return conn->query_int64(sql).value_or(-1);
    }
    bool ledger_ready() const {
        // The test writes to ledger_balance itself, so it has to wait until the program has
        // created the tables.
        return count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ledger_balance', 'bet_wager', 'bet_market')") == 3;
    }

    testing::TempDir data_;
    testing::FakeTwitch twitch_;
    testing::EventSubPeer eventsub_;
};

TEST_F(QuitWithBets, AQuitWithConfirmationsQueuedEndsInTimeAndTheRestartRefundsOnce) {
    std::optional<testing::ChildProcess> program;
    program.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, env());
    auto port = testing::wait_for_game_link(*program);
    ASSERT_TRUE(port) << program->err();
    ASSERT_TRUE(testing::eventually([&] { return ledger_ready(); }, 60s)) << program->err();
    {
        // The block closes this writing connection before the game's first post. The busy timeout
        // lets the inserts wait up to ten seconds for a lock the program holds.
        auto conn = SqliteConnection::open(db(), SqliteOpen::read_write);
        ASSERT_TRUE(conn) << conn.error();
        ASSERT_TRUE(conn->set_busy_timeout(10000));
        for (int i = 0; i < kViewers; ++i)
            ASSERT_TRUE(conn->exec("INSERT INTO ledger_balance (viewer_key, platform, display, balance, updated) "
                                   "VALUES ('twitch:" + std::to_string(500 + i) + "', 'twitch', 'v" + std::to_string(i) +
                                   "', " + std::to_string(kFunds) + ", 0)"));
    }
    // The first round's bet opens at its freezetime; the chat bot listens.
    post(*port, "live", 0, {{"phase", "freezetime"}});
    ASSERT_TRUE(twitch_got(kRoundOneOpen)) << json(twitch_chat()).dump(1) << program->err();
    // Chat sent before the program has subscribed might reach no listener, so the bets wait for
    // this request.
    ASSERT_TRUE(testing::eventually([&] { return !twitch_.requests("POST", "/helix/eventsub/subscriptions").empty(); }, 60s));

    // Sixty viewers bet: twenty confirmations go at once, the rest wait on
    // Twitch's pace of one a second and a half.
    for (int i = 0; i < kViewers; ++i) eventsub_.chat(std::to_string(500 + i), "v" + std::to_string(i), "!bet win 10");
    // All the wagers must be stored before the quit, since the sums below count on exactly 60
    // stakes.
    ASSERT_TRUE(testing::eventually([&] { return count("SELECT COUNT(*) FROM bet_wager") == kViewers; }, 60s))
        << count("SELECT COUNT(*) FROM bet_wager") << " wagers\n" << program->err();
    // 21 is the opening announcement plus the 20 confirmations that go at once.
    ASSERT_TRUE(testing::eventually([&] { return twitch_chat().size() >= 21; }, 60s));
    const std::size_t sent_before_quit = twitch_chat().size();
    ASSERT_LT(sent_before_quit, static_cast<std::size_t>(kViewers)) << "the queue emptied before the quit";

    program->signal(SIGTERM);
    // About 40 confirmations are still waiting, which at one per second and a half would take some
    // 60 seconds. Ending within five shows that the quit doesn't send them all first.
    const auto code = program->wait(5s);
    ASSERT_TRUE(code.has_value()) << "the quit did not end\n" << program->err();
    EXPECT_EQ(*code, 0) << program->err();
    program.reset();
    // The stakes are charged and the wagers open.
    EXPECT_EQ(count("SELECT COUNT(*) FROM bet_wager WHERE settled = 0"), kViewers);
    // 60 viewers with 1000 - 10 each make 59400.
    EXPECT_EQ(count("SELECT SUM(balance) FROM ledger_balance WHERE viewer_key LIKE 'twitch:5%'"),
              kViewers * (kFunds - kStake));

    // The next start refunds each stake once and says so in chat.
    const std::size_t before_restart = twitch_chat().size();
    program.emplace(QIVO_PAGE_PROBE, std::vector<std::string>{}, env());
    port = testing::wait_for_game_link(*program);
    ASSERT_TRUE(port) << program->err();
    ASSERT_TRUE(testing::eventually(
        [&] { return count("SELECT SUM(balance) FROM ledger_balance WHERE viewer_key LIKE 'twitch:5%'") == kViewers * kFunds; },
        60s))
        << program->err();
    EXPECT_EQ(count("SELECT COUNT(*) FROM bet_wager"), 0);
    // One entry per viewer: the balance sum alone is read at the moment it first fits, while a
    // repeated refund would show here as extra rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_entry WHERE reason = 'bet-refund'"), kViewers);
    // The game is still in that round's freezetime, then plays it out.
    post(*port, "live", 0, {{"phase", "freezetime"}});
    post(*port, "live", 0, {{"phase", "live"}});
    post(*port, "live", 1, {{"phase", "over"}, {"win_team", "CT"}});
    post(*port, "live", 1, {{"phase", "freezetime"}});
    // The second round's announcement marks the end of the stretch to check; a repeated opening of
    // round 1 would be expected before it.
    ASSERT_TRUE(twitch_got(kRoundTwoOpen)) << json(twitch_chat()).dump(1) << program->err();
    // Both iterators below must come from one list, and each twitch_chat() call returns a
    // different one.
    const auto all = twitch_chat();
    const std::vector<std::string> after(all.begin() + static_cast<std::ptrdiff_t>(before_restart), all.end());
    // Equality of the whole list also rules out leftover confirmations from the first run and a
    // second refund notice.
    EXPECT_EQ(after, (std::vector<std::string>{kRoundOneVoided, kRoundTwoOpen})) << json(all).dump(1);

    program->signal(SIGTERM);
    EXPECT_TRUE(program->wait(10s).has_value());
}

}  // namespace
}  // namespace qivo::quit_with_bets
