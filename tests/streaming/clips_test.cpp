// Event clips: when a game event makes a clip (on the manual clock, with
// the queued Twitch jobs read from the clip queue and no worker), what the
// worker does with a job against the loopback Twitch, and the Kick clips
// posted to the loopback Kick chat.
#include "streaming/alerts/clips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "engine_fixture.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/match_hooks.hpp"
#include "support/clip_jobs.hpp"
#include "support/scripted_service.hpp"
#include "support/settled_requests.hpp"

namespace qivo::streaming::alerts {
namespace {

using namespace std::chrono_literals;
using config::PlatformId;
using config::TriggerEvent;
using nlohmann::json;
using Lines = std::vector<std::string>;

constexpr const char* kResult = "streaming:action_result";

class ClipsTest : public engine::EngineFixture {
protected:
    ClipsTest() {
        put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "ann"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "9"}, {"login", "ann"}}}});
        config_ = engine::engine_effective_config(app_);
        config_.clips.enabled = true;  // the defaults: cap 5, cooldown 60 s, delay 5 s, the three multi-kills
        install();
    }
    void install() {
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = config_;
    }
    static game::EventContext context(std::int64_t kills) {
        game::EventContext c;
        c.kills = kills;
        c.map = "de_nuke";
        return c;
    }
    void fire(TriggerEvent event, std::int64_t kills = 3) { trigger_event_clips(app_, event, context(kills)); }

    // Lets the timers due by now start: a timer due now starts after them.
    // Their tasks run on the runtime's threads side by side, so a check for
    // a job a timer makes waits for it (`jobs_made`).
    void settle() {
        auto done = std::make_shared<std::promise<void>>();
        auto ran = done->get_future();
        app_.runtime().after(0ms, [done] { done->set_value(); });
        ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    }
    void advance(std::chrono::seconds d) {
        clock_.advance(d);
        settle();
    }
    // The queued Twitch jobs as "event kills", taken out.
    Lines jobs() {
        Lines out;
        for (const auto& [event, ctx] : testing::take_clip_jobs(*state_))
            out.push_back(event + " " + json::parse(ctx)["kills"].dump());
        return out;
    }
    // The queued Twitch jobs, once `n` are there (a timer's task may still
    // be running), taken out.
    Lines jobs_made(std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (state_->part<alerts::ClipParts>().clip_jobs->size() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return jobs();
    }
    std::uint64_t twitch_count() {
        std::lock_guard lock(state_->twitch_clips_this_match.mu);
        return state_->twitch_clips_this_match.value;
    }
    std::uint64_t kick_count() {
        std::lock_guard lock(state_->kick_clips_this_match.mu);
        return state_->kick_clips_this_match.value;
    }
    void record_live_check(bool live) {
        std::lock_guard lock(state_->twitch_live_check.mu);
        state_->twitch_live_check.value = engine::LiveCheck{clock_.now(), live};
    }
    // Lets the Kick clip jobs finish, their posts to Kick answered.
    void finish_jobs() {
        app_.runtime().close_blocking();
        EXPECT_TRUE(testing::settle_requests(app_));
        app_.runtime().shutdown();
    }

    config::StreamingConfig config_;
    testing::FakeTwitch twitch_;
    testing::FakeKick kick_;
};

// ------------------------------------------------------------ scheduling

TEST_F(ClipsTest, ABiggerMultiKillReplacesThePendingClipAndRestartsItsDelay) {
    fire(TriggerEvent::triple_kill, 3);
    advance(3s);
    fire(TriggerEvent::quad_kill, 4);
    advance(4s);  // 7 s after the triple kill: its delay was restarted
    EXPECT_EQ(jobs(), Lines{});
    advance(1s);
    EXPECT_EQ(jobs_made(1), Lines{"quad_kill 4"});
    EXPECT_EQ(twitch_count(), 1u) << "one slot of the cap";

    // A smaller multi-kill or another event does not replace a pending clip.
    bump_clip_round(app_);
    advance(60s);
    fire(TriggerEvent::ace, 5);
    fire(TriggerEvent::triple_kill, 3);
    advance(5s);
    EXPECT_EQ(jobs_made(1), Lines{"ace 5"});
}

TEST_F(ClipsTest, CooldownCapAndTheSameRoundRule) {
    config_.clips.delay_seconds = 0;
    config_.clips.max_per_match = 3;
    config_.clips.events = {TriggerEvent::triple_kill, TriggerEvent::quad_kill, TriggerEvent::ace,
                            TriggerEvent::round_win};
    install();
    fire(TriggerEvent::round_win);
    advance(59s);
    fire(TriggerEvent::round_win);  // cooling down
    fire(TriggerEvent::triple_kill);
    EXPECT_EQ(jobs(), (Lines{"round_win 3"}));
    // A multi-kill in the round of the last multi-kill clip skips the
    // cooldown; in the next round it does not.
    fire(TriggerEvent::ace, 5);  // no multi-kill clip of this round yet: the cooldown holds
    EXPECT_EQ(jobs(), Lines{});
    advance(1s);
    fire(TriggerEvent::triple_kill);
    fire(TriggerEvent::ace, 5);  // same round as the triple kill's clip
    EXPECT_EQ(jobs(), (Lines{"triple_kill 3", "ace 5"}));
    bump_clip_round(app_);
    fire(TriggerEvent::ace, 5);
    advance(60s);
    fire(TriggerEvent::ace, 5);  // over the cap of 3
    EXPECT_EQ(jobs(), Lines{});
    EXPECT_EQ(twitch_count(), 3u);

    // A new match: the count, the cooldown and the generation start over.
    const auto generation = state_->clip_generation.load();
    engine::engine_reset_match(app_);
    fire(TriggerEvent::round_win);
    EXPECT_EQ(jobs(), Lines{"round_win 3"});
    refund_twitch_clip_slot(app_, generation, false);  // a failure of the old match gives nothing back
    EXPECT_EQ(twitch_count(), 1u);
    refund_twitch_clip_slot(app_, generation + 1, true);  // nor does a manual clip
    EXPECT_EQ(twitch_count(), 1u);
    refund_twitch_clip_slot(app_, generation + 1, false);
    refund_twitch_clip_slot(app_, generation + 1, false);
    EXPECT_EQ(twitch_count(), 0u) << "never below 0";
}

TEST_F(ClipsTest, AnOfflineLiveCheckSkipsTwitchClipsForNinetySeconds) {
    config_.clips.delay_seconds = 0;
    config_.clips.cooldown_seconds = 0;
    install();
    record_live_check(false);
    advance(89s);
    fire(TriggerEvent::ace, 5);
    EXPECT_EQ(jobs(), Lines{});
    EXPECT_EQ(twitch_count(), 0u) << "nothing counted";
    advance(1s);
    fire(TriggerEvent::ace, 5);
    EXPECT_EQ(jobs(), Lines{"ace 5"});
    // Without a streamer account no Twitch clip is scheduled at all.
    put({{"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
    fire(TriggerEvent::ace, 5);
    EXPECT_EQ(jobs(), Lines{});
}

TEST_F(ClipsTest, TheDeathAndRoundOverHooksMakeOnlyPendingMultiKills) {
    config_.kick_clips.enabled = true;
    config_.clips.events = {TriggerEvent::ace, TriggerEvent::round_win};
    config_.kick_clips.events = {TriggerEvent::ace};
    config_.kick_clips.command = "  !clip  ";
    config_.outputs.kick = true;
    install();
    fire(TriggerEvent::round_win);
    flush_pending_clips(app_);
    EXPECT_EQ(jobs(), Lines{}) << "a pending round win waits for its delay";
    advance(5s);
    EXPECT_EQ(jobs_made(1), Lines{"round_win 3"});

    bump_clip_round(app_);
    advance(60s);
    fire(TriggerEvent::ace, 5);
    flush_pending_clips(app_);
    EXPECT_EQ(jobs(), Lines{"ace 5"});
    advance(5s);
    EXPECT_EQ(jobs(), Lines{}) << "the delay finds nothing left";
    finish_jobs();
    auto posted = kick_.bodies("POST", testing::FakeKick::kChatPath);
    ASSERT_EQ(posted.size(), 1u) << "Kick's ace was made too";
    EXPECT_EQ(posted[0]["content"], "!clip");
    EXPECT_EQ(kick_count(), 1u);
}

TEST_F(ClipsTest, AFullQueueDropsTheOldestAutomaticJobAndGivesItsSlotBack) {
    config_.clips.delay_seconds = 0;
    config_.clips.cooldown_seconds = 0;
    config_.clips.max_per_match = 100;
    install();
    for (int i = 0; i < 64; ++i) fire(TriggerEvent::ace, i);
    EXPECT_EQ(twitch_count(), 64u);
    fire(TriggerEvent::ace, 64);
    EXPECT_EQ(state_->part<alerts::ClipParts>().clip_jobs->size(), 64u);
    EXPECT_EQ(state_->part<alerts::ClipParts>().clip_jobs->dropped(), 1u);
    EXPECT_EQ(twitch_count(), 64u) << "the dropped clip's slot was given back";
    fire(TriggerEvent::ace, 65);  // a second drop within the minute
    EXPECT_EQ(state_->part<alerts::ClipParts>().clip_jobs->dropped(), 2u);
    EXPECT_EQ(twitch_count(), 64u);
    // Each dropped clip is reported as a failed clip of its event.
    const std::string reported =
        R"({"kind":"clip","platform":"twitch","ok":false,"detail":"dropped: the clip queue is full","event":"ace"})";
    EXPECT_EQ(payloads(kResult), (Lines{reported, reported}));
    // A manual clip is never dropped: it takes the oldest automatic job's
    // place.
    clip_now_on_platform(app_, PlatformId::Twitch, context(0));
    EXPECT_EQ(state_->part<alerts::ClipParts>().clip_jobs->size(), 64u);
    EXPECT_EQ(twitch_count(), 63u);
    auto all = jobs();
    EXPECT_EQ(all.front(), "ace 3") << "the three oldest went";
    EXPECT_EQ(all.back(), "manual 0");

    // A queue full of manual jobs still takes one more.
    ClipQueue manual(clock_);
    for (int i = 0; i < 65; ++i) EXPECT_FALSE(manual.push({context(i), 0, true, kManualClipRank}));
    EXPECT_EQ(manual.size(), 65u);
    EXPECT_EQ(manual.dropped(), 0u);
    // ...and an automatic newcomer to it is the one dropped.
    auto dropped = manual.push({context(99), 0, false, 2});
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->context.kills, 99);
    EXPECT_EQ(manual.size(), 65u);
}

// ------------------------------------------------------------ the worker

class ClipWorkerTest : public ClipsTest {
protected:
    void clips_answer(testing::Reply r) { twitch_.on("POST", "/helix/clips", std::move(r)); }
    void streams_answer(testing::Reply r) { twitch_.on("GET", "/helix/streams", std::move(r)); }
    static testing::Reply json_reply(int status, std::string body) {
        return testing::reply(status, std::move(body), {{"Content-Type", "application/json"}});
    }
    void run(bool manual, std::uint8_t rank = 2) {
        TwitchClipSource source;
        handle_clip_job(app_, source, {context(5), state_->clip_generation.load(), manual, rank});
    }
    std::vector<std::string> notices() {
        std::vector<std::string> out;
        for (const auto& p : payloads("streaming:notify")) out.push_back(json::parse(p)["label"]);
        return out;
    }
};

TEST_F(ClipWorkerTest, AMadeClipIsReportedPostedToChatAndAnnounced) {
    streams_answer(json_reply(200, R"({"data":[{"type":"live"}]})"));
    clips_answer(json_reply(202, R"({"data":[{"id":"Abc"}]})"));
    const std::string link = twitch_.clips_base() + "/Abc";
    run(false);
    EXPECT_EQ(payloads(kResult),
              Lines{R"({"kind":"clip","platform":"twitch","ok":true,"detail":")" + link + R"(","event":"ace"})"});
    EXPECT_EQ(notices(), Lines{"Ace clip"});
    EXPECT_EQ(take_queued(), Lines{json::array({"\U0001F3AC Clip: " + link, "clip_link", "twitch", "streamer", 0}).dump()});

    // The live answer is kept: the next automatic clip asks no more.
    run(false, 6);
    EXPECT_EQ(twitch_.requests("GET", "/helix/streams").size(), 1u);
    EXPECT_EQ(notices().back(), "Highlight clip");
    // A manual clip never asks; a blank template or the Twitch output off
    // sends no chat line.
    config_.clips.link_template = "   ";
    install();
    run(true, kManualClipRank);
    config_.clips.link_template = "{clipUrl}";
    config_.outputs.twitch = false;
    install();
    run(true, kManualClipRank);
    EXPECT_EQ(twitch_.requests("GET", "/helix/streams").size(), 1u);
    EXPECT_EQ(notices().back(), "Clip saved");
    EXPECT_EQ(take_queued(), Lines{json::array({"\U0001F3AC Clip: " + link, "clip_link", "twitch", "streamer", 0}).dump()});
}

TEST_F(ClipWorkerTest, FailuresAndTheOfflineStream) {
    struct Case {
        const char* what;
        bool manual;
        bool live;
        testing::Reply clip;
        Lines results;
        std::uint64_t refunded;
    };
    const auto failed = [](std::string detail, bool with_event = true) {
        return R"({"kind":"clip","platform":"twitch","ok":false,"detail":)" + json(detail).dump() +
               (with_event ? R"(,"event":"ace"})" : "}");
    };
    const Case cases[] = {
        {"rate limit", false, true, json_reply(429, "{}"), {failed("Twitch is rate-limiting clips — try again shortly")}, 1},
        {"other failure", false, true, json_reply(500, R"({"message":"busy"})"), {failed("twitch clip failed: busy")}, 1},
        {"automatic, offline by the live check", false, false, json_reply(202, R"({"data":[{"id":"x"}]})"), {}, 1},
        {"automatic, refused as offline", false, true, json_reply(404, "{}"), {}, 1},
        {"manual, refused as offline", true, true, json_reply(404, "{}"),
         {failed("Twitch stream is offline — clips need a live broadcast", false)}, 0},
        {"manual, rate limit: nothing back", true, true, json_reply(429, "{}"),
         {failed("Twitch is rate-limiting clips — try again shortly", false)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(state_->twitch_live_check.mu);
            state_->twitch_live_check.value.reset();
        }
        {
            std::lock_guard lock(state_->twitch_clips_this_match.mu);
            state_->twitch_clips_this_match.value = 2;
        }
        streams_answer(json_reply(200, c.live ? R"({"data":[{"type":"live"}]})" : R"({"data":[]})"));
        clips_answer(c.clip);
        const auto seen = payloads(kResult).size();
        run(c.manual, c.manual ? kManualClipRank : 2);
        const auto all = payloads(kResult);
        EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.results);
        EXPECT_EQ(twitch_count(), 2u - c.refunded);
    }
    // The last automatic offline answer is remembered: events of the next
    // 90 s schedule no Twitch clip.
    {
        std::lock_guard lock(state_->twitch_live_check.mu);
        state_->twitch_live_check.value.reset();
    }
    streams_answer(json_reply(200, R"({"data":[]})"));
    run(false);
    config_.clips.delay_seconds = 0;
    install();
    advance(60s);
    fire(TriggerEvent::ace, 5);
    EXPECT_EQ(jobs(), Lines{});
    // A live check that fails counts as live.
    {
        std::lock_guard lock(state_->twitch_live_check.mu);
        state_->twitch_live_check.value.reset();
    }
    streams_answer(json_reply(503, "{}"));
    clips_answer(json_reply(202, R"({"data":[{"id":"y"}]})"));
    run(false);
    std::lock_guard lock(state_->twitch_live_check.mu);
    ASSERT_TRUE(state_->twitch_live_check.value);
    EXPECT_TRUE(state_->twitch_live_check.value->live);
}

TEST_F(ClipWorkerTest, TheWorkerTakesQueuedJobsInOrderUntilStopped) {
    clips_answer(json_reply(202, R"({"data":[{"id":"Q"}]})"));
    ClipQueue queue(clock_);
    (void)queue.push({context(1), 0, true, kManualClipRank});
    (void)queue.push({context(2), 0, true, 6});
    std::jthread worker([&](std::stop_token stop) {
        TwitchClipSource source;
        run_clip_worker(queue, source, app_, stop);
    });
    for (int i = 0; i < 1000 && payloads(kResult).size() < 2; ++i) std::this_thread::sleep_for(5ms);
    worker.request_stop();
    worker.join();
    const auto results = payloads(kResult);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(json::parse(results[0]).contains("event"));
    EXPECT_EQ(json::parse(results[1])["event"], "round_win");
}

// ------------------------------------------------------------------ Kick

TEST_F(ClipsTest, AKickClipPostsTheTrimmedCommandAndArmsTheWatch) {
    config_.kick_clips.read_link = true;
    install();
    start_kick_chat_clip(app_, "  !clip  ", 2, true, state_->clip_generation.load());
    finish_jobs();
    auto posted = kick_.bodies("POST", testing::FakeKick::kChatPath);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["content"], "!clip");
    {
        std::lock_guard lock(state_->kick_own_post.mu);
        ASSERT_TRUE(state_->kick_own_post.value);
        EXPECT_EQ(state_->kick_own_post.value->text, "!clip");
    }
    {
        std::lock_guard lock(state_->part<alerts::ClipParts>().kick_clip_watch.mu);
        ASSERT_TRUE(state_->part<alerts::ClipParts>().kick_clip_watch.value);
        EXPECT_EQ(state_->part<alerts::ClipParts>().kick_clip_watch.value->trigger, "ace");
    }
    EXPECT_EQ(payloads(kResult),
              Lines{R"({"kind":"clip","platform":"kick","ok":true,)"
                    R"("detail":"Posted “!clip” to Kick chat — waiting for the clip bot…","event":"ace"})"});
}

TEST_F(ClipsTest, KickFailuresGiveAnAutomaticSlotBack) {
    const auto generation = state_->clip_generation.load();
    const auto set_count = [&](std::uint64_t n) {
        std::lock_guard lock(state_->kick_clips_this_match.mu);
        state_->kick_clips_this_match.value = n;
    };
    // A blank command: the slot back, nothing reported or posted.
    set_count(2);
    start_kick_chat_clip(app_, " \t ", 1, true, generation);
    EXPECT_EQ(kick_count(), 1u);
    // A rate-limited post.
    kick_.on("POST", std::string(testing::FakeKick::kChatPath), testing::reply(429, "{}", {{"Retry-After", "7"}}));
    start_kick_chat_clip(app_, "!clip", 1, true, generation);
    start_kick_chat_clip(app_, "!clip", kManualClipRank, false, 0);  // manual: nothing back
    finish_jobs();
    EXPECT_EQ(kick_count(), 0u);
    // A job the pool refuses (it is shut down).
    set_count(2);
    start_kick_chat_clip(app_, "!clip", 1, true, generation);
    EXPECT_EQ(kick_count(), 1u);
    const Lines expected = {
        R"({"kind":"clip","platform":"kick","ok":false,"detail":"Kick is rate-limiting chat — try again shortly","event":"quad_kill"})",
        R"({"kind":"clip","platform":"kick","ok":false,"detail":"Kick is rate-limiting chat — try again shortly"})",
        R"({"kind":"clip","platform":"kick","ok":false,"detail":"couldn't start worker","event":"quad_kill"})",
    };
    auto results = payloads(kResult);
    std::sort(results.begin(), results.begin() + 2);  // the two posts ran side by side
    Lines sorted_expected = expected;
    std::sort(sorted_expected.begin(), sorted_expected.begin() + 2);
    EXPECT_EQ(results, sorted_expected);
    EXPECT_EQ(kick_.bodies("POST", testing::FakeKick::kChatPath).size(), 2u);
}

TEST_F(ClipsTest, AKickLinkIsReportedAnnouncedAndPosted) {
    announce_kick_clip(app_, "https://kick.com/ann/clips/q", "quad_kill");
    EXPECT_EQ(payloads(kResult),
              Lines{R"({"kind":"clip","platform":"kick","ok":true,"detail":"https://kick.com/ann/clips/q","event":"quad_kill"})"});
    auto notice = json::parse(payloads("streaming:notify").at(0));
    EXPECT_EQ(notice["label"], "Quad-kill clip");
    EXPECT_EQ(notice["platform"], "kick");
    EXPECT_EQ(notice["user"], "");
}

}  // namespace
}  // namespace qivo::streaming::alerts
