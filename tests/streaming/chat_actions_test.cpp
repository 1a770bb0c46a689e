// The streamer's hands-on chat commands through the dispatcher: the manual
// chat post, the shaping of polls and predictions before they are queued,
// the clip now and the last raffle winner.
#include "streaming/commands/chat_actions.hpp"

#include <gtest/gtest.h>

#include "engage_fixture.hpp"
#include "support/clip_jobs.hpp"
#include "streaming/bot/raffle_tick.hpp"
#include "streaming/bot/engagement.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

class ChatActionsTest : public EngageFixture {
protected:
    // The queued jobs (taken out) as the texts they would send.
    Lines jobs() {
        Lines out;
        while (auto job = state_->part<bot::EngagementParts>().engagement_jobs->try_pop()) {
            if (auto* p = std::get_if<bot::CreatePollJob>(&*job))
                out.push_back(json{{"poll", p->title}, {"choices", p->choices}, {"secs", p->duration_seconds}}.dump());
            else if (auto* c = std::get_if<bot::CreatePredictionJob>(&*job))
                out.push_back(json{{"prediction", c->title}, {"outcomes", c->outcomes}, {"secs", c->window_seconds}}.dump());
            else if (auto* r = std::get_if<bot::ResolvePredictionJob>(&*job))
                out.push_back("resolve " + r->winning_outcome_id.value_or("-"));
        }
        return out;
    }
};

TEST_F(ChatActionsTest, AManualPostGoesOncePerNamedPlatformUntagged) {
    EXPECT_EQ(call("streaming_post_manual", R"({"args":{"platforms":["kick","twitch","kick"],"message":"  hi  "}})"),
              "ok null");
    EXPECT_EQ(take_queued(), (Lines{R"(["hi",null,"kick","bot",0])", R"(["hi",null,"twitch","bot",0])"}));
    EXPECT_EQ(call("streaming_post_manual", R"({"args":[["Twitch","discord"],"hi"]})"), "ok null");
    EXPECT_EQ(call("streaming_post_manual", R"({"args":[["twitch"]," \n "]})"), "ok null");
    EXPECT_TRUE(take_queued().empty());
    call("streaming_post_manual", json{{"args", {{"platforms", {"twitch"}}, {"message", std::string(600, 'x')}}}}.dump());
    EXPECT_EQ(json::parse(take_queued().at(0))[0], std::string(500, 'x'));
}

TEST_F(ChatActionsTest, PollsAndPredictionsAreCutAndClampedBeforeTheyAreQueued) {
    const std::string thirty(30, 'c');
    const std::string fifty(50, 't');
    call("streaming_poll_create", json{{"args", {fifty, {"Yes", "  ", "No", thirty, "B", "C", "D"}, 5}}}.dump());
    call("streaming_poll_create", R"({"args":["T",["a","b"],-3]})");
    call("streaming_prediction_create", json{{"args", {fifty, {"a", "b"}, 5000}}}.dump());
    call("streaming_prediction_create", R"({"args":["T",["a"," "],60]})");
    call("streaming_prediction_resolve", R"({"args":[" abc "]})");
    EXPECT_EQ(jobs(), (Lines{json{{"poll", fifty}, {"choices", {"Yes", "No", std::string(25, 'c'), "B", "C"}}, {"secs", 15}}.dump(),
                             json{{"poll", "T"}, {"choices", {"a", "b"}}, {"secs", 15}}.dump(),
                             json{{"prediction", std::string(45, 't')}, {"outcomes", {"a", "b"}}, {"secs", 1800}}.dump(),
                             "resolve  abc "}));
}

TEST_F(ChatActionsTest, ClipNowPicksItsPlatformByExactNameAndSaysWhatItStarted) {
    // The streamer's Twitch account is stored, Twitch clips are off and no
    // Kick account is there: only a clip asked for on "twitch" is queued
    // (a clip on one platform needs no switch), as a manual job; every
    // answer says what was started and, for the rest, why not.
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "streamer"}}}});
    config_.clips.enabled = false;
    install();
    const std::string twitch_started = R"({"platform":"twitch","started":true})";
    const std::string kick_missing =
        R"({"platform":"kick","started":false,"reason":"Kick isn't connected: sign in under Streaming › Accounts to clip."})";
    const std::string twitch_off =
        R"({"platform":"twitch","started":false,"reason":"“Clip game moments on Twitch” is off: tick it under Alerts › Clips to clip on Twitch from here."})";
    const std::string kick_off =
        R"({"platform":"kick","started":false,"reason":"“Clip game moments on Kick” is off: tick it under Alerts › Clips to clip on Kick from here."})";
    const std::string all_off = "ok [" + twitch_off + "," + kick_off + "]";
    const struct {
        const char* args;
        std::size_t queued;
        std::string answer;
    } cases[] = {
        {R"({"args":{"platform":"twitch"}})", 1, "ok [" + twitch_started + "]"},
        {R"({"args":{"platform":"kick"}})", 0, "ok [" + kick_missing + "]"},
        {R"({"args":{"platform":"TWITCH"}})", 0, all_off},
        {R"({"args":{"platform":null}})", 0, all_off},
        {"{}", 0, all_off},
        {R"({"args":["twitch"]})", 1, "ok [" + twitch_started + "]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("streaming_clip_now", c.args), c.answer) << c.args;
        const auto jobs = testing::take_clip_jobs(*state_);
        ASSERT_EQ(jobs.size(), c.queued) << c.args;
        if (c.queued) {
            EXPECT_EQ(jobs[0].first, "manual") << c.args;
        }
    }
    // With Twitch clips on, every platform's clip includes Twitch.
    config_.clips.enabled = true;
    install();
    EXPECT_EQ(call("streaming_clip_now", "{}"), "ok [" + twitch_started + "," + kick_off + "]");
    EXPECT_EQ(testing::take_clip_jobs(*state_).size(), 1u);
    // Without the streamer's account, a named Twitch clip says so.
    put(json::object());
    EXPECT_EQ(call("streaming_clip_now", R"({"args":{"platform":"twitch"}})"),
              R"(ok [{"platform":"twitch","started":false,"reason":"Twitch isn't connected: sign in as the streamer under Streaming › Accounts to clip."}])");
    EXPECT_TRUE(testing::take_clip_jobs(*state_).empty());
}

TEST_F(ChatActionsTest, TheLastRaffleIsTheLatestDraw) {
    EXPECT_EQ(call("streaming_last_raffle"), "ok null");
    ASSERT_TRUE(bot::award_raffle_winner(app_, config_, twitch("1", "ann"), 5, "scheduled", std::nullopt, {}, ""));
    clock_.advance(std::chrono::seconds(3));
    ASSERT_TRUE(bot::award_raffle_winner(app_, config_, kick("2", "bob"), 7, "flash", "ace", {}, ""));
    EXPECT_EQ(call("streaming_last_raffle"), R"(ok {"display":"bob","amount":7,"currency":"coins","ts":1700000003})");
}

}  // namespace
}  // namespace qivo::streaming::engine
