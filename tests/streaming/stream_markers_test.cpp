// Stream markers and the channel title: when a job is asked for, what its
// Helix requests carry, which outcomes reach the front end, and a job the
// blocking pool refuses. The Helix requests answer from the test's script.
#include "streaming/engine/stream_markers.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "streaming/chat/twitch_channel_actions.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/match_hooks.hpp"

namespace qivo::streaming::engine {
namespace {

using nlohmann::json;
using config::TriggerEvent;
using Lines = std::vector<std::string>;

constexpr const char* kResult = "streaming:action_result";

class StreamMarkersTest : public EngineFixture {
protected:
    void sign_in(std::vector<std::string> scopes = {"channel:manage:broadcast"}) {
        put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"scopes", scopes}}}});
    }
    template <class Edit>
    void configure(Edit edit) {
        auto cfg = engine_effective_config(app_);
        edit(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    void markers_on_ace() {
        configure([](config::StreamingConfig& c) {
            c.markers.enabled = true;
            c.markers.events = {TriggerEvent::ace, TriggerEvent::match_win};
            c.markers.description_template = "{kills} on {map}";
        });
    }
    static game::EventContext context() {
        game::EventContext c;
        c.kills = 5;
        c.map = "de_nuke";
        return c;
    }
    // The Helix requests made, as name+args texts.
    Lines requests() {
        Lines out;
        for (const auto& c : calls_->calls())
            if (c.name.starts_with("twitch_")) out.push_back(c.text());
        return out;
    }
    // Lets every started job finish.
    void finish_jobs() { app_.runtime().shutdown(); }

    const chat::TwitchAuth auth_{"s", "cid"};
};

TEST_F(StreamMarkersTest, MarkerForAListedEventCarriesTheRenderedDescription) {
    sign_in();
    markers_on_ace();
    calls_->set_answer("twitch_create_stream_marker", "null");
    create_stream_marker(app_, TriggerEvent::ace, context());
    create_stream_marker(app_, TriggerEvent::round_win, context());  // not listed
    finish_jobs();
    EXPECT_EQ(requests(), Lines{std::string("twitch_create_stream_marker[\"") + std::string(kDefaultTwitchClientId) +
                                R"(","100","5 on de_nuke"])"});
    EXPECT_EQ(payloads(kResult), Lines{R"({"kind":"marker","platform":"twitch","ok":true,"event":"ace"})"});
}

TEST_F(StreamMarkersTest, NothingWithoutTheScopeOrWithMarkersOff) {
    sign_in({"user:read:chat"});
    markers_on_ace();
    create_stream_marker(app_, TriggerEvent::ace, context());
    configure([](config::StreamingConfig& c) {
        c.channel.title_enabled = true;
        c.channel.set_category = true;
    });
    update_channel_on_match_start(app_, context());
    update_channel_on_match_end(app_, context());
    sign_in();
    configure([](config::StreamingConfig& c) { c.markers.enabled = false; });
    create_stream_marker(app_, TriggerEvent::ace, context());
    finish_jobs();
    EXPECT_EQ(requests(), Lines{});
    EXPECT_EQ(payloads(kResult), Lines{});
}

TEST_F(StreamMarkersTest, MarkerOutcomes) {
    struct Case {
        std::string answer;
        Lines events;
    };
    const Case cases[] = {
        {"null", {R"({"kind":"marker","platform":"twitch","ok":true,"event":"ace"})"}},
        {json{{"error", chat::kStreamOfflineText}}.dump(), {}},
        {R"({"error":"rate_limited:30"})", {}},
        {R"({"error":"Twitch authorization expired — reconnect Twitch"})",
         {R"({"kind":"marker","platform":"twitch","ok":false,"detail":"Twitch authorization expired — reconnect Twitch","event":"ace"})"}},
        {R"({"error":"twitch marker failed: HTTP 500"})",
         {R"({"kind":"marker","platform":"twitch","ok":false,"detail":"twitch marker failed: HTTP 500","event":"ace"})"}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        calls_->set_answer("twitch_create_stream_marker", c.answer);
        chat::twitch_marker_thread(app_, {auth_, "100", "gg", "ace"});
        auto all = payloads(kResult);
        EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.events) << c.answer;
        seen = all.size();
    }
}

TEST_F(StreamMarkersTest, ChannelRequestsAtMatchStartAndEnd) {
    struct Case {
        const char* what;
        bool automation, title, at_start, at_end, category;
        std::optional<ChannelRequest> start, end;
    };
    const std::string t = "5 on de_nuke";
    const Case cases[] = {
        {"title at start", true, true, true, false, false, ChannelRequest{t, false}, std::nullopt},
        {"title at both, with the category at start", true, true, true, true, true, ChannelRequest{t, true},
         ChannelRequest{t, false}},
        {"title off, category on: the category only", true, false, true, true, true,
         ChannelRequest{std::nullopt, true}, std::nullopt},
        {"title on but not at start, category on: the title stays", true, true, false, false, true,
         ChannelRequest{std::nullopt, true}, std::nullopt},
        {"title on, neither at start nor category", true, true, false, true, false, std::nullopt,
         ChannelRequest{t, false}},
        {"automation off", false, true, true, true, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        config::StreamingConfig cfg;
        cfg.automation_enabled = c.automation;
        cfg.channel = {c.title, "{kills} on {map}", c.at_start, c.at_end, c.category};
        EXPECT_EQ(channel_request_at_match_start(cfg, context()), c.start) << c.what;
        EXPECT_EQ(channel_request_at_match_end(cfg, context()), c.end) << c.what;
    }
}

TEST_F(StreamMarkersTest, ChannelUpdateJob) {
    struct Case {
        const char* what;
        std::optional<std::string> title;
        bool category;
        const char* lookup;  // the look-up's answer; null for not scripted
        const char* update;
        Lines requests;
        Lines events;
    };
    const Case cases[] = {
        {"the category only", std::nullopt, true, R"("509658")", "null",
         {R"(twitch_find_game_id["cid","Counter-Strike 2"])", R"(twitch_update_channel["cid","100",null,"509658"])"},
         {}},
        {"a failed look-up still sends the title", "T", true, R"({"error":"HTTP 500"})", "null",
         {R"(twitch_find_game_id["cid","Counter-Strike 2"])", R"(twitch_update_channel["cid","100","T",null])"},
         {}},
        {"no category found and no title: no update", std::nullopt, true, "null", "null",
         {R"(twitch_find_game_id["cid","Counter-Strike 2"])"}, {}},
        {"the title without a look-up", "T", false, nullptr, "null", {R"(twitch_update_channel["cid","100","T",null])"},
         {}},
        {"a refusal is reported without an event", "T", false, nullptr,
         R"({"error":"Missing channel:manage:broadcast — reconnect Twitch with Channel automation enabled"})",
         {R"(twitch_update_channel["cid","100","T",null])"},
         {R"({"kind":"channel","platform":"twitch","ok":false,"detail":"Missing channel:manage:broadcast — reconnect Twitch with Channel automation enabled"})"}},
        {"rate limited: silent", "T", false, nullptr, R"({"error":"rate_limited:12"})",
         {R"(twitch_update_channel["cid","100","T",null])"}, {}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        calls_->clear();
        if (c.lookup) calls_->set_answer("twitch_find_game_id", c.lookup);
        calls_->set_answer("twitch_update_channel", c.update);
        chat::twitch_channel_update_thread(app_, {auth_, "100", c.title, c.category});
        EXPECT_EQ(requests(), c.requests) << c.what;
        auto all = payloads(kResult);
        EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.events) << c.what;
        seen = all.size();
    }
}

TEST_F(StreamMarkersTest, MatchStartSendsTheTitleOnTheBlockingPool) {
    sign_in();
    configure([](config::StreamingConfig& c) {
        c.channel.title_enabled = true;
        c.channel.title_template = "Live on {map}";
        c.channel.refresh_on_match_start = true;
    });
    calls_->set_answer("twitch_update_channel", "null");
    update_channel_on_match_start(app_, context());
    update_channel_on_match_end(app_, context());  // not at match end
    finish_jobs();
    EXPECT_EQ(requests(), Lines{std::string("twitch_update_channel[\"") + std::string(kDefaultTwitchClientId) +
                                R"(","100","Live on de_nuke",null])"});
    EXPECT_EQ(payloads(kResult), Lines{});
}

TEST_F(StreamMarkersTest, RefusedJobsAreReported) {
    sign_in();
    markers_on_ace();
    app_.runtime().shutdown();
    create_stream_marker(app_, TriggerEvent::ace, context());
    update_channel(app_, "T", false);
    EXPECT_EQ(payloads(kResult),
              (Lines{R"({"kind":"marker","platform":"twitch","ok":false,"detail":"couldn't start worker","event":"ace"})",
                     R"({"kind":"channel","platform":"twitch","ok":false,"detail":"couldn't start worker"})"}));
    EXPECT_EQ(requests(), Lines{});
}

}  // namespace
}  // namespace qivo::streaming::engine
