// The streamer's hands-on chat commands through the dispatcher: the manual
// chat post, the shaping of polls and predictions before they are queued,
// the clip now and the last raffle winner.
#include "streaming/commands/chat_actions.hpp"

#include <gtest/gtest.h>

#include "engage_fixture.hpp"
#include "support/clip_jobs.hpp"
#include "streaming/bot/raffle_tick.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

class ChatActionsTest : public EngageFixture {
protected:
    // The queued jobs (taken out) as the texts they would send.
    Lines jobs() {
        Lines out;
        while (auto job = state_->engagement_jobs->try_pop()) {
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

TEST_F(ChatActionsTest, ClipNowPicksItsPlatformByExactName) {
    // The streamer's Twitch account is stored, Twitch clips are off and no
    // Kick account is there: only a clip asked for on "twitch" is queued
    // (a clip on one platform needs no switch), as a manual job.
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "streamer"}}}});
    config_.clips.enabled = false;
    install();
    const std::pair<const char*, std::size_t> cases[] = {
        {R"({"args":{"platform":"twitch"}})", 1},
        {R"({"args":{"platform":"kick"}})", 0},
        {R"({"args":{"platform":"TWITCH"}})", 0},
        {R"({"args":{"platform":null}})", 0},
        {"{}", 0},
        {R"({"args":["twitch"]})", 1},
    };
    for (const auto& [args, queued] : cases) {
        EXPECT_EQ(call("streaming_clip_now", args), "ok null");
        const auto jobs = testing::take_clip_jobs(*state_);
        ASSERT_EQ(jobs.size(), queued) << args;
        if (queued) {
            EXPECT_EQ(jobs[0].first, "manual") << args;
        }
    }
    // With Twitch clips on, every platform's clip includes Twitch.
    config_.clips.enabled = true;
    install();
    EXPECT_EQ(call("streaming_clip_now", "{}"), "ok null");
    EXPECT_EQ(testing::take_clip_jobs(*state_).size(), 1u);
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
