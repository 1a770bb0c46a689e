// The Kick chat connection against WebSocket peers standing in for the
// maker's relay, with Kick's public interface faked.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "chat_events_fixture.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/chat/kick_chat.hpp"
#include "streaming/clients/kick_relay.hpp"
#include "streaming/engine/activity.hpp"

namespace qivo::streaming::engine {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using End = chat::AttemptOutcome::End;

// A chat message as Kick documents it, as the relay forwards it.
json kick_message(json sender_id, std::string username, std::string content, json broadcaster_id = 7) {
    // The ids are json values so that tests can also pass 78.5 or "s1". The slug is derived from
    // the username, so a name taken from it ("slug-x") can be told apart from the username itself.
    return {{"message_id", "m-1"},
            {"replies_to", nullptr},
            {"broadcaster",
             {{"is_anonymous", false},
              {"user_id", broadcaster_id},
              {"username", "kicker"},
              {"is_verified", true},
              {"profile_picture", "https://files.kick.com/p.webp"},
              {"channel_slug", "kicker"}}},
            {"sender",
             {{"is_anonymous", false},
              {"user_id", sender_id},
              {"username", username},
              {"is_verified", false},
              {"profile_picture", ""},
              {"channel_slug", "slug-" + username},
              {"identity",
               {{"username_color", "#FF5733"},
                {"badges", {{{"text", "Moderator"}, {"type", "moderator"}}, {{"text", "Gifter"}, {"type", "sub_gifter"}, {"count", 5}}}}}}}},
            {"content", std::move(content)},
            {"emotes", json::array()},
            {"created_at", "2026-12-18T09:00:00Z"}};
}

class KickChatTest : public ChatEventsFixture {
protected:
    // Renders the last hour's chatters as "id:name". The tests rely on newest-first order, for
    // example when they look at front().
    std::vector<std::string> recorded_chatters() {
        std::vector<std::string> out;
        for (const auto& c : recent_chatters(app_, std::chrono::hours{1})) out.push_back(c.user_id + ":" + c.display_name);
        return out;
    }
    void frame(const json& message) { chat::handle_kick_chat_frame(app_, message.dump()); }
};

TEST_F(KickChatTest, RelayAddressesFollowTheBasesAndEncodeTheUserId) {
    EXPECT_EQ(chat::kick_relay_urls({"https://a.test", "http://b.test:8", "wss://c.test", "HTTPS://d.test"},
                                    chat::kKickChatRelayPath, "7 &x"),
              (std::vector<std::string>{"wss://a.test/kick/events/ws?broadcaster_user_id=7%20%26x",
                                        "ws://b.test:8/kick/events/ws?broadcaster_user_id=7%20%26x",
                                        "wss://c.test/kick/events/ws?broadcaster_user_id=7%20%26x",
                                        "HTTPS://d.test/kick/events/ws?broadcaster_user_id=7%20%26x"}));
}

TEST_F(KickChatTest, SetUpFailuresCarryTheirTexts) {
    // Starting above zero makes an increment as well as a reset visible; after four failed
    // attempts it must still be 4.
    std::uint32_t failures = 4;
    {
        put(json::object());
        auto end = chat::run_kick_chat_connection(app_, failures);
        EXPECT_EQ(end.end, End::Failed);
        EXPECT_EQ(end.error, "Kick is not connected");
    }
    put(json{{"kick", {{"accessToken", "k"}, {"userId", "7"}, {"expiresAt", kNow + 7200}}}});
    {
        // With a token in place the attempt gets as far as listing subscriptions; a failed list
        // ends it before a create is posted, which the request count further down depends on.
        kick_.on("GET", "/public/v1/events/subscriptions", json_status(500, R"({"message":"boom"})"));
        auto end = chat::run_kick_chat_connection(app_, failures);
        EXPECT_EQ(end.end, End::Failed);
        EXPECT_FALSE(end.error.empty());
    }
    {
        kick_lists({});
        kick_.on("POST", "/public/v1/events/subscriptions", json_status(403, R"({"message":"nope"})"));
        auto end = chat::run_kick_chat_connection(app_, failures);
        EXPECT_EQ(end.end, End::Failed);
        EXPECT_FALSE(end.error.empty());
    }
    {
        kick_lists({});
        set_kick_bases(closed_base(), closed_base());
        auto end = chat::run_kick_chat_connection(app_, failures);
        EXPECT_EQ(end.end, End::Failed);
        EXPECT_EQ(end.error, "Cannot reach the Qivo relay \u2014 check your connection");
        // The request log covers the whole test: one create from the refused attempt above and one
        // from this attempt make 2. Trying the second base does not post another.
        EXPECT_EQ(kick_.requests("POST", "/public/v1/events/subscriptions").size(), 2u);  // one create per attempt
    }
    EXPECT_EQ(failures, 4u);
    EXPECT_TRUE(bot_status().empty());
}

TEST_F(KickChatTest, ConnectsThroughTheSecondBaseKeepsAliveRefreshesAndStopsWhenTheTokenGoes) {
    kick_lists({"chat.message.sent"});
    std::atomic<bool> closed_by_client{false};
    // The peer greets with one message, then answers "ping" with "pong" until the client closes or
    // read() yields nothing.
    testing::WsPeer relay([&](testing::WsPeerSession& s) {
        s.send_text(kick_message(7815, "ann", "hello").dump());
        for (;;) {
            auto f = s.read();
            if (!f) return;
            if (f->kind == testing::WsPeerFrame::Kind::Close) {
                closed_by_client = true;
                return;
            }
            if (f->data == "ping") s.send_text("pong");
        }
    });
    set_kick_bases(closed_base(), relay.url(""));
    // Starting at 3, the 0 checked at the end shows that a connection that opened resets the
    // counter.
    std::uint32_t failures = 3;
    // The attempt thread writes this and the test reads it after join(), so it needs no lock.
    chat::KickChatEnd end;
    std::thread attempt([&] { end = chat::run_kick_chat_connection(app_, failures); });
    ASSERT_TRUE(eventually([&] { return !recorded_chatters().empty(); }));
    EXPECT_EQ(relay.requests().at(0).target, "/kick/events/ws?broadcaster_user_id=7");
    EXPECT_EQ(recorded_chatters(), std::vector<std::string>{"7815:ann"});
    const auto lists_before = kick_.requests("GET", "/public/v1/events/subscriptions").size();
    // A jump of ten minutes makes the ping and the subscription refresh due together. The fake
    // clock then stands still, so nothing new falls due during the real wait below.
    clock_.advance(600s);
    ASSERT_TRUE(relay.wait_for_frames(1));
    EXPECT_EQ(relay.frames().at(0).data, "ping");
    ASSERT_TRUE(eventually(
        [&] { return kick_.requests("GET", "/public/v1/events/subscriptions").size() == lists_before + 1; }));
    std::this_thread::sleep_for(150ms);  // more idle ticks: no second refresh, no second ping
    EXPECT_EQ(kick_.requests("GET", "/public/v1/events/subscriptions").size(), lists_before + 1);
    // Emptying the token while connected must end the attempt as NotWanted, not Failed, and send
    // the peer a Close frame.
    put(json{{"kick", {{"accessToken", ""}, {"userId", "7"}}}});
    attempt.join();
    EXPECT_EQ(end.end, End::NotWanted);
    EXPECT_EQ(failures, 0u);
    ASSERT_TRUE(relay.wait_for_ended(1));
    EXPECT_TRUE(closed_by_client);
    // The attempt itself reports the connect but no disconnect; the second event appears in the
    // supervisor's test below.
    EXPECT_EQ(bot_status(), std::vector<json>{json::parse(R"({"platform":"kick","connected":true,"error":null})")});
}

TEST_F(KickChatTest, FramesYieldSenderIdNameAndBroadcasterFlag) {
    frame(kick_message(7815, "ann", "a"));
    // A fraction is no usable id, and neither is 9223372036854775808, which is 2^63, one more than
    // a signed 64-bit integer holds. Both frames are dropped, while the text id "s1" is taken as
    // it stands.
    frame(kick_message(78.5, "bad", "a"));
    frame(kick_message(json(9223372036854775808ull), "huge", "a"));
    frame(kick_message("s1", "bob", "a"));
    auto nameless = kick_message(12, "x", "a");
    // The name falls back from username to channel_slug, here "slug-x", and then to the fixed
    // "viewer". The id changes to 13 so that the two fallbacks show as separate chatters.
    nameless["sender"].erase("username");
    frame(nameless);
    nameless["sender"].erase("channel_slug");
    nameless["sender"]["user_id"] = 13;
    frame(nameless);
    auto no_content = kick_message(14, "y", "a");
    no_content["content"] = 3;
    frame(no_content);
    chat::handle_kick_chat_frame(app_, "not json");
    EXPECT_EQ(recorded_chatters(), (std::vector<std::string>{"13:viewer", "12:slug-x", "s1:bob", "7815:ann"}));

    // The sender id is the number 7 and the broadcaster id the text "7", yet they must match.
    // Badges are taken by type, so "sub_gifter" and not "Gifter".
    auto parsed = chat::parse_kick_chat_event(kick_message(7, "kicker", "!hi", "7").dump());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->is_broadcaster);
    EXPECT_EQ(parsed->badges, (std::vector<std::string>{"moderator", "sub_gifter"}));
    EXPECT_FALSE(chat::parse_kick_chat_event(kick_message(8, "v", "!hi", "7").dump())->is_broadcaster);
}

TEST_F(KickChatTest, OwnEchoIsDroppedOnceWithinNineteenSeconds) {
    // The streamer's messages must be recordable here, or a dropped echo would look the same as a
    // handled one.
    config_.tickets.raffle.include_broadcaster = true;
    install();
    // The spaces around the remembered text do not matter: it still matches the bare "!clip" that
    // comes back.
    alerts::remember_own_kick_post(app_, "  !clip ");
    clock_.advance(19s);
    frame(kick_message(9, "viewer9", "!clip"));  // a viewer's same text is always handled
    frame(kick_message(7, "kicker", "!clip"));   // dropped
    EXPECT_EQ(recorded_chatters(), std::vector<std::string>{"9:viewer9"});
    frame(kick_message(7, "kicker", "!clip"));  // the memory was cleared
    EXPECT_EQ(recorded_chatters().front(), "7:kicker");

    alerts::remember_own_kick_post(app_, "!clip");
    clock_.advance(20s);
    config_.tickets.raffle.include_broadcaster = false;
    install();
    frame(kick_message(7, "Kicker2", "!clip"));  // too late: handled, but the streamer is not recorded
    EXPECT_EQ(recorded_chatters().front(), "7:kicker");
    // A message that comes too late does not use up the memory, so the value is still there.
    EXPECT_TRUE(state_->kick_own_post.value.has_value());
}

class KickClipWatchTest : public KickChatTest {
protected:
    // The configuration is installed before arming, because arming while link reading is off
    // leaves no watch. The padded filter " KickBot " has to match the sender "MyKickBot", so it is
    // trimmed and may match part of a name.
    void arm() {
        config_.kick_clips.read_link = true;
        config_.kick_clips.bot_filter = " KickBot ";
        install();
        alerts::arm_kick_clip_watch(app_, "ace");
    }
    bool armed() {
        std::lock_guard lock(state_->part<alerts::ClipParts>().kick_clip_watch.mu);
        return state_->part<alerts::ClipParts>().kick_clip_watch.value.has_value();
    }
    // The clip results reported to the front end.
    std::vector<std::string> announced() { return payloads("streaming:action_result"); }
};

TEST_F(KickClipWatchTest, LinkWordsNormalisedAndHostChecked) {
    struct Case {
        std::string content;
        std::optional<std::string> link;
    };
    // Brackets, quotes and punctuation around a word are stripped, and a missing scheme becomes
    // https, while a given scheme keeps its case. The host must be kick.com or a subdomain: a
    // longer name containing it, a path part or a host after "@" does not count. A link without a
    // clip path yields nothing. The last row shows that the search goes on to the next word after
    // a mismatch.
    for (const Case& c : std::vector<Case>{
             {"see [kick.com/ann/clips/abc].", "https://kick.com/ann/clips/abc"},
             {"HTTPS://Kick.com/clip/1", "HTTPS://Kick.com/clip/1"},
             {"//kick.com/clips/x", "https://kick.com/clips/x"},
             {"(\"https://kick.com:443/c/clip?x=1\")!", "https://kick.com:443/c/clip?x=1"},
             {"kick.com/ann", std::nullopt},
             {"https://example.test/clip", std::nullopt},
             {"https://evil.test/kick.com/clip", std::nullopt},
             {"https://evilkick.com/clip", std::nullopt},
             {"https://kick.com.evil.test/clip", std::nullopt},
             {"https://x@kick.com/clip", std::nullopt},
             {"https://evil.test\\@kick.com/clip", std::nullopt},
             {"https://evil.test/kick.com/clip https://clips.kick.com/y", "https://clips.kick.com/y"},
         }) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(chat::find_kick_clip_link(c.content), c.link);
    }
}

TEST_F(KickClipWatchTest, TheBotsLinkIsAnnouncedOnceWithTheTrigger) {
    arm();
    frame(kick_message(50, "SomeViewer", "https://kick.com/ann/clips/zzz"));  // not the bot
    frame(kick_message(51, "MyKickBot", "no link here"));
    frame(kick_message(51, "MyKickBot", "https://evil.test/kick.com/clip"));
    EXPECT_TRUE(announced().empty());
    EXPECT_TRUE(armed());
    // Age counts in whole seconds: 30.9 s is taken as 30 and is still in time, while the 31 s of
    // the next test is not.
    clock_.advance(30900ms);
    frame(kick_message(51, "MyKickBot", "see [kick.com/ann/clips/abc]."));
    EXPECT_EQ(announced(), std::vector<std::string>{
                               R"({"kind":"clip","platform":"kick","ok":true,"detail":"https://kick.com/ann/clips/abc","event":"ace"})"});
    EXPECT_FALSE(armed());
    frame(kick_message(51, "MyKickBot", "kick.com/ann/clips/def"));
    EXPECT_EQ(announced().size(), 1u);
}

TEST_F(KickClipWatchTest, AWatchExpiresAfterThirtyWholeSecondsOrWithReadingOff) {
    arm();
    clock_.advance(31s);
    frame(kick_message(51, "MyKickBot", "kick.com/ann/clips/abc"));
    EXPECT_TRUE(announced().empty());
    EXPECT_FALSE(armed());

    arm();
    config_.kick_clips.read_link = false;
    install();
    // Arming with reading off does more than nothing: it clears the watch armed a moment earlier.
    alerts::arm_kick_clip_watch(app_, std::nullopt);
    EXPECT_FALSE(armed());
}

TEST_F(KickChatTest, WantedNeedsATokenAndCommandsOrClipReading) {
    EXPECT_TRUE(chat::kick_chat_wanted(app_));
    // With commands off, clip reading is the remaining reason to connect. Turning read_link off as
    // well makes the chat unwanted, although kick_clips.enabled is still true.
    config_.commands.enabled = false;
    config_.kick_clips.enabled = true;
    config_.kick_clips.read_link = true;
    install();
    EXPECT_TRUE(chat::kick_chat_wanted(app_));
    config_.kick_clips.read_link = false;
    install();
    EXPECT_FALSE(chat::kick_chat_wanted(app_));
    // The fingerprint equals the stored expiry, so a token renewed with another expiry gives a
    // different value.
    EXPECT_EQ(chat::kick_token_fingerprint(app_), static_cast<std::uint64_t>(kNow + 7200));
}

}  // namespace
}  // namespace qivo::streaming::engine

namespace qivo::streaming::engine {
namespace {

TEST_F(KickChatTest, SupervisorConnectsAndReportsOneDisconnectWhenTheTokenGoes) {
    kick_lists({"chat.message.sent"});
    testing::WsPeer relay([](testing::WsPeerSession& s) {
        while (auto f = s.read())
            if (f->kind == testing::WsPeerFrame::Kind::Close) return;
    });
    set_kick_bases(relay.url(""), closed_base());
    // std::jthread passes its own stop token to the lambda, and request_stop() below signals that
    // token.
    std::jthread supervisor([&](std::stop_token stop) { chat::kick_chat_supervisor(app_, stop); });
    ASSERT_TRUE(eventually([&] { return bot_status().size() == 1; }));
    EXPECT_TRUE(state_->kick_chat_connected.load());
    put(json{{"kick", {{"accessToken", ""}, {"userId", "7"}}}});
    ASSERT_TRUE(eventually([&] { return bot_status().size() == 2; }));
    ASSERT_TRUE(relay.wait_for_ended(1));
    clock_.advance(std::chrono::seconds{15});  // an idle gate: no further event
    std::this_thread::sleep_for(50ms);
    supervisor.request_stop();
    // Joining first makes the event list final before it is compared.
    supervisor.join();
    EXPECT_EQ(bot_status(), (std::vector<json>{json::parse(R"({"platform":"kick","connected":true,"error":null})"),
                                               json::parse(R"({"platform":"kick","connected":false,"error":null})")}));
    // One handshake in all: once the token is gone the supervisor does not connect again, even
    // after the clock moves on 15 seconds.
    EXPECT_EQ(relay.handshakes(), 1u);
}

}  // namespace
}  // namespace qivo::streaming::engine
