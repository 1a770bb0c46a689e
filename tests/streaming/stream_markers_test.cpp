// Stream markers and the channel title: when a job is asked for, what its
// Helix requests carry, which outcomes reach the front end, and a job the
// blocking pool refuses. Helix is the loopback Twitch.
#include "streaming/engine/stream_markers.hpp"
#include "streaming/clients/account_status.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "streaming/engine/twitch_channel_actions.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/match_hooks.hpp"
#include "support/scripted_service.hpp"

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
    // The Helix requests made: method, target and body.
    Lines requests() {
        Lines out;
        for (const auto& r : twitch_.requests())
            out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
        return out;
    }
    static testing::Reply answer(int status, std::string body = "") {
        return testing::reply(status, std::move(body), {{"Content-Type", "application/json"}});
    }
    void markers_answer(testing::Reply r) { twitch_.on("POST", "/helix/streams/markers", std::move(r)); }
    void channels_answer(testing::Reply r) { twitch_.on("PATCH", "/helix/channels", std::move(r)); }
    void games_answer(testing::Reply r) { twitch_.on("GET", "/helix/games", std::move(r)); }
    // Lets every started job finish.
    void finish_jobs() { app_.runtime().shutdown(); }

    const chat::TwitchAuth auth_{"s", "cid"};
    testing::FakeTwitch twitch_;
};

TEST_F(StreamMarkersTest, MarkerForAListedEventCarriesTheRenderedDescription) {
    sign_in();
    markers_on_ace();
    markers_answer(answer(200, R"({"data":[{"id":"m1","position_seconds":244}]})"));
    create_stream_marker(app_, TriggerEvent::ace, context());
    create_stream_marker(app_, TriggerEvent::round_win, context());  // not listed
    finish_jobs();
    EXPECT_EQ(requests(), Lines{R"(POST /helix/streams/markers {"description":"5 on de_nuke","user_id":"100"})"});
    auto seen = twitch_.requests().at(0);
    EXPECT_EQ(seen.header("Client-Id"), std::string(kDefaultTwitchClientId));
    EXPECT_EQ(seen.header("Authorization"), "Bearer s");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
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
        testing::Reply answer;
        Lines events;
    };
    const auto failed = [](std::string detail) {
        return R"({"kind":"marker","platform":"twitch","ok":false,"detail":)" + json(detail).dump() +
               R"(,"event":"ace"})";
    };
    const Case cases[] = {
        {answer(200, "{}"), {R"({"kind":"marker","platform":"twitch","ok":true,"event":"ace"})"}},
        {answer(404, R"({"message":"stream not live"})"), {}},
        {answer(429), {}},
        {answer(401, "{}"), {failed("Twitch authorization expired — reconnect Twitch")}},
        {answer(403, "{}"),
         {failed("Missing channel:manage:broadcast — reconnect Twitch with Channel automation enabled")}},
        {answer(500, "{}"), {failed("twitch marker failed: HTTP 500")}},
        {answer(400, R"({"message":"bad description"})"), {failed("twitch marker failed: bad description")}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        markers_answer(c.answer);
        chat::twitch_marker_thread(app_, {auth_, "100", "gg", "ace"});
        auto all = payloads(kResult);
        EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.events)
            << c.answer.status << c.answer.body;
        seen = all.size();
    }
    // A long description goes cut to 140 characters, never inside one.
    markers_answer(answer(200, "{}"));
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text += "é";
    chat::twitch_marker_thread(app_, {auth_, "100", long_text, "ace"});
    auto sent = twitch_.bodies("POST", "/helix/streams/markers").back();
    EXPECT_EQ(sent["description"], long_text.substr(0, 280));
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
        testing::Reply lookup;
        testing::Reply update;
        Lines requests;
        Lines events;
    };
    const std::string lookup = "GET /helix/games?name=Counter-Strike%202";
    const std::string patch = "PATCH /helix/channels?broadcaster_id=100 ";
    const testing::Reply found = answer(200, R"({"data":[{"id":"509658","name":"Counter-Strike 2"}]})");
    const Case cases[] = {
        {"the category only", std::nullopt, true, found, answer(204), {lookup, patch + R"({"game_id":"509658"})"}, {}},
        {"title and category", "T", true, found, answer(204), {lookup, patch + R"({"game_id":"509658","title":"T"})"},
         {}},
        {"a failed look-up still sends the title", "T", true, answer(500, "{}"), answer(204),
         {lookup, patch + R"({"title":"T"})"}, {}},
        {"an unreadable look-up still sends the title", "T", true, answer(200, R"({"data":{}})"), answer(204),
         {lookup, patch + R"({"title":"T"})"}, {}},
        {"no category found and no title: no update", std::nullopt, true, answer(200, R"({"data":[]})"), answer(204),
         {lookup}, {}},
        {"the title without a look-up", "T", false, found, answer(204), {patch + R"({"title":"T"})"}, {}},
        {"a refusal is reported without an event", "T", false, found, answer(403, "{}"),
         {patch + R"({"title":"T"})"},
         {R"({"kind":"channel","platform":"twitch","ok":false,"detail":"Missing channel:manage:broadcast — reconnect Twitch with Channel automation enabled"})"}},
        {"another refusal names Twitch's message", "T", false, found, answer(400, R"({"message":"bad title"})"),
         {patch + R"({"title":"T"})"},
         {R"({"kind":"channel","platform":"twitch","ok":false,"detail":"twitch channel update failed: bad title"})"}},
        {"rate limited: silent", "T", false, found, answer(429, ""), {patch + R"({"title":"T"})"}, {}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        const auto before = twitch_.requests().size();
        games_answer(c.lookup);
        channels_answer(c.update);
        chat::twitch_channel_update_thread(app_, {auth_, "100", c.title, c.category});
        auto made = requests();
        EXPECT_EQ(Lines(made.begin() + static_cast<std::ptrdiff_t>(before), made.end()), c.requests) << c.what;
        auto all = payloads(kResult);
        EXPECT_EQ(Lines(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.events) << c.what;
        seen = all.size();
    }
    // A long title goes cut to 140 characters.
    std::string title;
    for (int i = 0; i < 200; ++i) title += "é";
    chat::twitch_channel_update_thread(app_, {auth_, "100", title, false});
    EXPECT_EQ(twitch_.bodies("PATCH", "/helix/channels").back(), (json{{"title", title.substr(0, 280)}}));
}

TEST_F(StreamMarkersTest, MatchStartSendsTheTitleOnTheBlockingPool) {
    sign_in();
    configure([](config::StreamingConfig& c) {
        c.channel.title_enabled = true;
        c.channel.title_template = "Live on {map}";
        c.channel.refresh_on_match_start = true;
    });
    channels_answer(answer(204));
    update_channel_on_match_start(app_, context());
    update_channel_on_match_end(app_, context());  // not at match end
    finish_jobs();
    EXPECT_EQ(requests(), Lines{R"(PATCH /helix/channels?broadcaster_id=100 {"title":"Live on de_nuke"})"});
    EXPECT_EQ(twitch_.requests().at(0).header("Client-Id"), std::string(kDefaultTwitchClientId));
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
