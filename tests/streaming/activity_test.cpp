// The activity feed and the chatter register, and the two feed commands
// called as the front end calls them.
#include "streaming/engine/activity.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine_fixture.hpp"
#include "streaming/bot/leaderboard.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using config::PlatformId;
using namespace std::chrono_literals;

class ActivityTest : public EngineFixture {};

TEST_F(ActivityTest, FeedKeepsTheFiftyNewestAndPublishesEachItem) {
    // 51 items go into a feed of 50, so viewer1 falls out, and asking for 100 returns the 50 held.
    // Publishing does not depend on the feed's size: all 51 items were sent.
    for (int i = 1; i <= 51; ++i)
        record_activity(app_, "twitch", "viewer" + std::to_string(i), "!boom", 10, "coins", "command");
    auto items = recent_activity(app_, 100);
    ASSERT_EQ(items.size(), 50u);
    EXPECT_EQ(items.front().user, "viewer51");
    EXPECT_EQ(items.back().user, "viewer2");

    auto published = payloads(kActivityEvent);
    ASSERT_EQ(published.size(), 51u);
    EXPECT_EQ(published.back(), R"({"user":"viewer51","platform":"twitch","effect":"!boom","price":10,)"
                                R"("currency":"coins","source":"command","ts":1700000000})");
    // The page gets the same item with its keys in byte order, then the
    // leaderboard (the empty one: the wallet is off here).
    auto sent = overlay();
    // Two messages per item give 2 * 51 = 102, so the last item's pair sits at 100 and 101.
    ASSERT_EQ(sent.size(), 102u);
    EXPECT_EQ(sent[100], R"({"payload":{"currency":"coins","effect":"!boom","platform":"twitch","price":10,)"
                         R"("source":"command","ts":1700000000,"user":"viewer51"},"type":"activity"})");
    EXPECT_EQ(json::parse(sent[101]), (json{{"type", "leaderboard"}, {"payload", bot::empty_leaderboard()}}));
}

TEST_F(ActivityTest, TextsAreCutByCharacters) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // one character, four bytes
    std::string emojis;
    for (int i = 0; i < 48; ++i) emojis += emoji;
    // The 48 emoji are 192 bytes and stay whole; the x after them is the 49th character and goes.
    // The user is cut to 48 as well, the platform to 12 and the currency to 24.
    record_activity(app_, "twitch-and-more", std::string(60, 'u'), emojis + "x", 0, std::string(30, 'c'), "earn");
    auto item = recent_activity(app_, 1).at(0);
    EXPECT_EQ(item.user, std::string(48, 'u'));
    EXPECT_EQ(item.platform, "twitch-and-m");
    EXPECT_EQ(item.effect, emojis);
    EXPECT_EQ(item.currency, std::string(24, 'c'));
}

TEST_F(ActivityTest, RecentActivityCommandLimits) {
    EXPECT_EQ(call("streaming_recent_activity", R"({"args":{"limit":3}})"), "ok []");
    for (int i = 0; i < 60; ++i) record_activity(app_, "kick", "v", "Kicks", 1, "coins", "earn");
    struct Case {
        const char* args;
        std::size_t expected;
    };
    // No args, null args and a missing or null limit all mean 20. A limit of 0 is raised to 1, and
    // 500 gives 50, as the feed holds no more after 60 records.
    for (const Case c : {Case{"{}", 20}, {R"({"args":null})", 20}, {R"({"args":{}})", 20},
                         {R"({"args":{"limit":null}})", 20}, {R"({"args":{"limit":0}})", 1},
                         {R"({"args":{"limit":7}})", 7}, {R"({"args":{"limit":500}})", 50}}) {
        auto answer = call("streaming_recent_activity", c.args);
        ASSERT_TRUE(answer.starts_with("ok ")) << c.args << " " << answer;
        EXPECT_EQ(json::parse(answer.substr(3)).size(), c.expected) << c.args;
    }
    // A negative limit is not raised to 1 as 0 is: it fails while the arguments are read, and the
    // text names the path to it.
    EXPECT_EQ(call("streaming_recent_activity", R"({"args":{"limit":-1}})"),
              "invalid args `args` for command `streaming_recent_activity`: `args.limit`: invalid value: integer `-1`, "
              "expected u64");
}

TEST_F(ActivityTest, ResetEmptiesTheFeedAndAlwaysAnnounces) {
    EXPECT_EQ(call("streaming_reset_activity"), "ok null");
    // The feed was still empty at this first reset, yet the event went out, with null as its
    // payload.
    EXPECT_EQ(payloads(kActivityResetEvent), std::vector<std::string>{"null"});
    record_activity(app_, "kick", "v", "Raffle win", 100, "coins", "raffle");
    EXPECT_EQ(call("streaming_reset_activity"), "ok null");
    EXPECT_TRUE(recent_activity(app_, 50).empty());
    EXPECT_EQ(payloads(kActivityResetEvent).size(), 2u);
    EXPECT_EQ(overlay().back(), R"({"payload":null,"type":"activity_reset"})");
}

TEST_F(ActivityTest, ChatterKeysKeepTheIdAsGivenAndIgnoreBlankIds) {
    // Four calls leave two entries. The blank id is dropped, and the others are keyed by platform,
    // colon and id with its spaces, so the same id on Twitch and on Kick makes two chatters. The
    // last call meets the Twitch key again and replaces the name.
    record_chatter(app_, PlatformId::Twitch, "   ", "ghost");
    record_chatter(app_, PlatformId::Twitch, " 42 ", "spaced");
    record_chatter(app_, PlatformId::Kick, " 42 ", "spaced");
    clock_.advance(1s);
    record_chatter(app_, PlatformId::Twitch, " 42 ", "renamed");
    {
        std::lock_guard lock(state_->chatters.mu);
        ASSERT_EQ(state_->chatters.value.size(), 2u);
        ASSERT_TRUE(state_->chatters.value.contains("twitch: 42 "));
        EXPECT_TRUE(state_->chatters.value.contains("kick: 42 "));
        EXPECT_EQ(state_->chatters.value.at("twitch: 42 ").user_id, " 42 ");
        EXPECT_EQ(state_->chatters.value.at("twitch: 42 ").display_name, "renamed");
    }
}

TEST_F(ActivityTest, OldChattersArePrunedOnlyPastSixtyFour) {
    auto size = [&] {
        std::lock_guard lock(state_->chatters.mu);
        return state_->chatters.value.size();
    };
    // 65 viewers of the last hour: nothing goes.
    for (int i = 0; i < 65; ++i) record_chatter(app_, PlatformId::Twitch, "r" + std::to_string(i), "r");
    EXPECT_EQ(size(), 65u);
    clock_.advance(1h);
    // With 65 entries pruning may act, but the other 64 were last seen an hour ago, which is not
    // old enough to go.
    record_chatter(app_, PlatformId::Twitch, "r0", "r");
    EXPECT_EQ(size(), 65u);
    state_->chatters.value.clear();

    for (int i = 0; i < 10; ++i) record_chatter(app_, PlatformId::Kick, "old" + std::to_string(i), "o");
    clock_.advance(26h);
    for (int i = 0; i < 54; ++i) record_chatter(app_, PlatformId::Twitch, "new" + std::to_string(i), "n");
    EXPECT_EQ(size(), 64u);  // not above 64: nothing pruned yet
    // 10 old and 54 new made 64; this one makes 65, so the 10 last seen 26 hours ago go and 55
    // stay.
    record_chatter(app_, PlatformId::Twitch, "new54", "n");
    EXPECT_EQ(size(), 55u);
    std::lock_guard lock(state_->chatters.mu);
    EXPECT_FALSE(state_->chatters.value.contains("kick:old0"));
}

TEST_F(ActivityTest, AtMostTenThousandChattersAreKeptTheLongestSilentDroppedFirst) {
    // All are recorded at the same time, so the entries after u0 tie on age once u0 is seen again.
    // The newcomer would be number 10,001, and u1 is the one that makes room.
    for (int i = 0; i < 10'000; ++i) record_chatter(app_, PlatformId::Twitch, "u" + std::to_string(i), "u");
    clock_.advance(1s);
    record_chatter(app_, PlatformId::Twitch, "u0", "back");  // seen again: now the latest
    record_chatter(app_, PlatformId::Kick, "newcomer", "n");
    {
        std::lock_guard lock(state_->chatters.mu);
        EXPECT_EQ(state_->chatters.value.size(), 10'000u);
        EXPECT_TRUE(state_->chatters.value.contains("twitch:u0"));
        EXPECT_FALSE(state_->chatters.value.contains("twitch:u1"));
        EXPECT_TRUE(state_->chatters.value.contains("kick:newcomer"));
    }
    // A window of zero keeps those seen at the clock's present time: the two recorded after the
    // advance, the later call first although the times are equal.
    auto seen = recent_chatters(app_, 0s);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].user_id, "newcomer");
    EXPECT_EQ(seen[1].display_name, "back");
}

TEST_F(ActivityTest, RecentChattersNewestFirstWithinTheWindow) {
    // With a at 0 s, b at 1 s and c at 61 s, a window of 60 s reaches back to 1 s.
    record_chatter(app_, PlatformId::Twitch, "a", "A");
    clock_.advance(1s);
    record_chatter(app_, PlatformId::Kick, "b", "B");
    clock_.advance(60s);
    record_chatter(app_, PlatformId::Twitch, "c", "C");
    auto seen = recent_chatters(app_, 60s);  // "b" is exactly 60 s old: included, "a" is not
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].display_name, "C");
    EXPECT_EQ(seen[1].display_name, "B");
    EXPECT_EQ(seen[1].platform, PlatformId::Kick);
}

}  // namespace
}  // namespace qivo::streaming::engine
