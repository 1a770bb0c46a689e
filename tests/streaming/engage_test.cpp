// The helpers the raffles and pokes share: the template renderer, the test
// chatter from the stored accounts and the draw wheel.
#include "streaming/bot/engage.hpp"

#include <gtest/gtest.h>

#include "accounts_fixture.hpp"
#include "core/json_record.hpp"

namespace qivo::streaming::bot {
namespace {

using config::PlatformId;
using nlohmann::json;

// Each pair is replaced across the whole text before the next one is looked at, so a later pair
// also rewrites what an earlier value brought in: "{winner}" becomes "{amount}", then "5".
TEST(RenderEngageTemplate, PairsApplyInOrderThenTrimAndCut) {
    EXPECT_EQ(render_engage_template("{winner}", {{"winner", "{amount}"}, {"amount", "5"}}), "5");
    // The reverse does not happen. The winner pair finds nothing, the amount pair then writes
    // "{winner}", and no second pass goes back to it.
    EXPECT_EQ(render_engage_template("{amount}", {{"winner", "{amount}"}, {"amount", "{winner}"}}), "{winner}");
    // A placeholder without a pair stays as written, and the trim takes newlines as well as
    // spaces.
    EXPECT_EQ(render_engage_template("  @{user} has {balance} {coins}\n", {{"user", "ann"}, {"balance", "-3"}}),
              "@ann has -3 {coins}");
    EXPECT_EQ(render_engage_template("{a}{a}{a}", {{"a", "xy"}}), "xyxyxy");
    EXPECT_EQ(render_engage_template("   ", {}), "");

    std::string long_text(600, 'a');
    EXPECT_EQ(render_engage_template(long_text, {}), std::string(500, 'a'));
    // Cut on whole characters: 600 two-byte characters become 500.
    std::string wide;
    for (int i = 0; i < 600; ++i) wide += "\xC3\xA9";
    // The template is three characters long, so the limit must be applied after the values are
    // filled in. 500 characters of two bytes each give 1000 bytes.
    EXPECT_EQ(render_engage_template("{w}", {{"w", wide}}).size(), 1000u);
}

// Ids equal the index and platforms alternate, so viewer 3 is on Kick and viewer 20 on Twitch. The
// checks below rely on both.
std::vector<engine::ChatterEntry> pool_of(std::size_t n) {
    std::vector<engine::ChatterEntry> pool;
    for (std::size_t i = 0; i < n; ++i)
        pool.push_back({std::to_string(i), "v" + std::to_string(i), {}, i % 2 ? PlatformId::Kick : PlatformId::Twitch});
    return pool;
}

std::vector<std::string> wheel_names(const RaffleDraw& draw) {
    std::vector<std::string> out;
    for (const auto& e : draw.pool) out.push_back(e.display);
    return out;
}

TEST(RaffleDrawWheel, WinnerFirstThenPoolOrderFromTheOffset) {
    ManualClock clock;  // wall time 1,700,000,000 s
    // 1.7e18 ns modulo 30 leaves 20, which is where the wheel starts reading the pool.
    const std::size_t offset = static_cast<std::size_t>(unix_nanos(clock) % 30);
    EXPECT_EQ(offset, 20u);
    auto pool = pool_of(30);
    RaffleWinner result{"v3", 5, "coins", 1'700'000'000};
    auto draw = build_raffle_draw(pool[3], result, pool, "scheduled", std::nullopt, 6000, offset);

    std::vector<std::string> expected{"v3"};
    // After the winner the pool is read from 20, wraps past 29 to 0 and skips 3, which is already
    // in front. It stops at 13, so the wheel has 24 entries while poolTotal still counts 30.
    for (int i : {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})
        expected.push_back("v" + std::to_string(i));
    EXPECT_EQ(wheel_names(draw), expected);
    auto text = json::parse(write_json_text(draw));
    EXPECT_EQ(text["poolTotal"], 30);
    EXPECT_TRUE(text["trigger"].is_null());
    EXPECT_EQ(text["spinMs"], 6000);
    EXPECT_EQ(text["pool"][1], (json{{"display", "v20"}, {"platform", "twitch"}}));
    EXPECT_EQ(write_json_text(draw.winner), R"({"display":"v3","amount":5,"currency":"coins","ts":1700000000})");
}

TEST(RaffleDrawWheel, SmallPoolsAndAWinnerOutsideThePool) {
    auto one = pool_of(1);
    // The offset 7 lies beyond a pool of one, so it has to wrap, and the sole viewer is not listed
    // a second time.
    auto draw = build_raffle_draw(one[0], {}, one, "flash", std::string("ace"), 3000, 7);
    EXPECT_EQ(wheel_names(draw), std::vector<std::string>{"v0"});
    EXPECT_EQ(draw.pool_total, 1u);
    EXPECT_EQ(draw.trigger, std::optional<std::string>("ace"));

    auto five = pool_of(5);
    // A viewer is matched by platform and id together. "v3" therefore keeps its place, and the
    // stranger is not added to the wheel.
    engine::ChatterEntry stranger{"3", "x", {}, PlatformId::Twitch};  // id 3 is a Kick viewer in the pool
    EXPECT_EQ(wheel_names(build_raffle_draw(stranger, {}, five, "scheduled", std::nullopt, 0, 2)),
              (std::vector<std::string>{"v2", "v3", "v4", "v0", "v1"}));
    // An empty pool must not break the wrap-around, and its total reads 1 instead of 0.
    EXPECT_EQ(build_raffle_draw(stranger, {}, {}, "scheduled", std::nullopt, 0, 0).pool_total, 1u);
}

class TestChatterTest : public engine::AccountsFixture {};

TEST_F(TestChatterTest, TwitchFirstThenKickFromTheStoredAccounts) {
    // The two flags are the Twitch and the Kick output, in that order. With no account stored,
    // neither helps.
    EXPECT_FALSE(test_chatter(app_, true, true).has_value());

    // Only Kick signed in: with the Twitch output on, Kick is used; an empty
    // login reads "you".
    put(json{{"kick", {{"accessToken", "k"}, {"userId", "7"}, {"login", " "}}}});
    auto kick = test_chatter(app_, true, true);
    ASSERT_TRUE(kick.has_value());
    EXPECT_EQ(kick->platform, PlatformId::Kick);
    EXPECT_EQ(kick->user_id, "7");
    EXPECT_EQ(kick->display_name, "you");
    EXPECT_EQ(kick->last_seen, clock_.now());
    // With the Kick output off, the stored Kick account is not considered.
    EXPECT_FALSE(test_chatter(app_, true, false).has_value());

    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "streamer"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "7"}, {"login", "kicker"}}}});
    EXPECT_EQ(test_chatter(app_, true, true)->display_name, "streamer");
    EXPECT_EQ(test_chatter(app_, false, true)->display_name, "kicker");

    // A Twitch account without a user id falls through to Kick.
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"login", "streamer"}}},
             {"kick", {{"accessToken", ""}, {"userId", "7"}}}});
    // The Kick account has an empty access token and does not count as signed in either, so no
    // chatter is left.
    EXPECT_FALSE(test_chatter(app_, true, true).has_value());
}

}  // namespace
}  // namespace qivo::streaming::bot
