// The Twitch EventSub connection against a WebSocket peer speaking Twitch's
// messages, with Helix faked and a real ledger.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "chat_events_fixture.hpp"
#include "streaming/chat/eventsub.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/eventsub_messages.hpp"

namespace qivo::streaming::engine {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using chat::AttemptOutcome;
using End = AttemptOutcome::End;

// The session id in this message is what the client must send back as the transport's session_id,
// "S1" in the expected bodies below.
std::string welcome(const json& keepalive = 10) { return testing::eventsub_welcome(keepalive); }
json notification(std::string id, std::string type, json event) {
    return testing::eventsub_notification(std::move(id), std::move(type), std::move(event));
}
json chat_event(std::string user_id, std::string name, std::string text) {
    return testing::eventsub_chat_event(std::move(user_id), std::move(name), std::move(text));
}

// Fixture for single connection attempts. run() blocks until the attempt ends, so whatever has to
// happen during the connection is done in the peer's script; handler tests skip the connection and
// call handle_eventsub_notification directly.
class EventSubTest : public ChatEventsFixture {
protected:
    // Runs one attempt against `peer` as the EventSub endpoint.
    AttemptOutcome run(testing::WsPeer& peer, std::uint32_t failures = 3) {
        // The base carries no path; the client adds "/ws" itself, as the request target checked
        // below shows.
        chat::set_twitch_eventsub_base(peer.url(""));
        // Starts at 3 by default so that a reset to 0 can be told from a count left alone.
        failures_ = failures;
        return chat::run_eventsub_connection(app_, failures_);
    }
    void accept_subscriptions() {
        twitch_.on("POST", "/helix/eventsub/subscriptions", json_status(202, R"({"data":[]})"));
    }
    // Gives "id:name" for the last hour's chatters, most recent first, so expected lists run
    // opposite to the order of sending.
    std::vector<std::string> recorded_chatters() {
        std::vector<std::string> out;
        for (const auto& c : recent_chatters(app_, std::chrono::hours{1})) out.push_back(c.user_id + ":" + c.display_name);
        return out;
    }

    // Passed by reference to the attempt, which sets it to 0 once it is connected.
    std::uint32_t failures_ = 0;
};

TEST_F(EventSubTest, UnreachableEndpointFailsWithTheConnectionText) {
    std::uint16_t port;
    {
        // The peer exists just long enough to get a port number; once it is destroyed, nothing
        // listens there and the connection fails.
        testing::WsPeer gone;
        port = gone.port();
    }
    chat::set_twitch_eventsub_base("ws://127.0.0.1:" + std::to_string(port));
    std::uint32_t failures = 2;
    auto end = chat::run_eventsub_connection(app_, failures);
    EXPECT_EQ(end.end, End::Failed);
    EXPECT_EQ(end.error, "Can't reach Twitch chat \u2014 check your connection");
    // The attempt doesn't add to the count itself: 2 goes in and 2 comes out.
    EXPECT_EQ(failures, 2u);
}

TEST_F(EventSubTest, ChatOnlySubscribesOnceReportsConnectedAndEndsClosedOnACloseFrame) {
    accept_subscriptions();
    // The close follows the welcome at once, yet the client still subscribes and reports itself
    // connected, because it handles the welcome before it reads the close frame.
    testing::WsPeer peer([](testing::WsPeerSession& s) {
        s.send_text(welcome());
        s.close(1000);
    });
    auto end = run(peer);
    EXPECT_EQ(end.end, End::Closed);
    EXPECT_EQ(failures_, 0u);
    EXPECT_EQ(peer.requests().at(0).target, "/ws");
    auto bodies = twitch_.bodies("POST", "/helix/eventsub/subscriptions");
    ASSERT_EQ(bodies.size(), 1u);
    // The streamer's account appears both as the channel and as the reader, and the request
    // carries the streamer's token.
    EXPECT_EQ(bodies[0],
              json::parse(R"({"type":"channel.chat.message","version":"1",
                  "condition":{"broadcaster_user_id":"1001","user_id":"1001"},
                  "transport":{"method":"websocket","session_id":"S1"}})"));
    auto req = twitch_.requests("POST", "/helix/eventsub/subscriptions").at(0);
    EXPECT_EQ(req.header("Authorization"), "Bearer s");
    EXPECT_EQ(bot_status(), std::vector<json>{json::parse(R"({"platform":"twitch","connected":true,"error":null})")});
}

TEST_F(EventSubTest, OneSuccessAmongFailuresIsEnoughAndAllFourAreTriedInOrder) {
    // A subscription rate asks for two kinds, channel.subscribe and channel.subscription.gift, and
    // the reward mapping for a third; with chat that makes four.
    config_.tickets.earn.twitch_sub = 5;
    config_.tickets.channel_point_triggers = {{"r1", "fx_confetti"}};
    install();
    std::atomic<int> n{0};
    twitch_.on("POST", "/helix/eventsub/subscriptions", [&](const testing::SeenRequest&) {
        // Only the second request, channel.subscribe, succeeds. The other three get a 500, and the
        // client must go on past the first failure to reach it.
        return ++n == 2 ? json_status(202, "{}") : json_status(500, "down");
    });
    testing::WsPeer peer([](testing::WsPeerSession& s) {
        s.send_text(welcome());
        s.close(1000);
    });
    EXPECT_EQ(run(peer).end, End::Closed);
    std::vector<std::string> types;
    for (const auto& b : twitch_.bodies("POST", "/helix/eventsub/subscriptions")) types.push_back(b["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{"channel.chat.message", "channel.subscribe", "channel.subscription.gift",
                                               "channel.channel_points_custom_reward_redemption.add"}));
    EXPECT_EQ(failures_, 0u);
    // The three refusals are not told here: with one subscription accepted, the status is
    // connected with a null error.
    EXPECT_EQ(bot_status(), std::vector<json>{json::parse(R"({"platform":"twitch","connected":true,"error":null})")});
}

TEST_F(EventSubTest, AllSubscriptionsFailingEndsWithTheLastErrorAndClosesTheConnection) {
    config_.tickets.earn.twitch_sub = 5;
    config_.tickets.channel_point_triggers = {{"r1", "fx_confetti"}};
    install();
    std::atomic<int> n{0};
    twitch_.on("POST", "/helix/eventsub/subscriptions", [&](const testing::SeenRequest&) {
        // The first three requests get 409 and the fourth 403, so the expected error text shows
        // that the last failure is the one kept.
        return ++n == 4 ? testing::reply(403, "x") : json_status(409, "{}");
    });
    std::atomic<bool> saw_close{false};
    testing::WsPeer peer([&](testing::WsPeerSession& s) {
        s.send_text(welcome());
        // After the welcome the next frame from the client should be its close, since it has
        // nothing left to listen for.
        auto frame = s.read();
        saw_close = frame && frame->kind == testing::WsPeerFrame::Kind::Close;
    });
    auto end = run(peer);
    EXPECT_EQ(end.end, End::Failed);
    EXPECT_EQ(end.error, "eventsub subscribe channel.channel_points_custom_reward_redemption.add failed: HTTP 403 x");
    // The peer's script sets saw_close on its own side of the connection, so it must have ended
    // before the flag is checked.
    ASSERT_TRUE(peer.wait_for_ended(1));
    EXPECT_TRUE(saw_close);
    // Being welcomed isn't enough to reset the count or report a status; at least one subscription
    // has to be accepted first.
    EXPECT_EQ(failures_, 3u);
    EXPECT_TRUE(bot_status().empty());
}

TEST_F(EventSubTest, SubscribingNeedsCredentialsAndSomethingWanted) {
    accept_subscriptions();
    auto script = [](testing::WsPeerSession& s) {
        s.send_text(welcome());
        s.read();  // the client's close
    };
    {
        // A grant without the scopes asks for nothing.
        put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "1001"}, {"scopes", json::array()}}}});
        // The token is present here, so the attempt fails because nothing is left to ask for, and
        // the error differs from the signed-out case below.
        testing::WsPeer peer(script);
        auto end = run(peer);
        EXPECT_EQ(end.end, End::Failed);
        EXPECT_EQ(end.error, "no EventSub subscriptions requested");
    }
    {
        // Emptying the store removes the sign-in altogether.
        put(json::object());
        testing::WsPeer peer(script);
        auto end = run(peer);
        EXPECT_EQ(end.end, End::Failed);
        EXPECT_EQ(end.error, "Twitch isn't connected");
    }
    // Both attempts end before any subscription request is sent, although the fake would have
    // accepted one.
    EXPECT_TRUE(twitch_.requests("POST", "/helix/eventsub/subscriptions").empty());
}

TEST_F(EventSubTest, OnlyATlsReconnectAddressIsFollowedAndItCreatesNoSubscription) {
    accept_subscriptions();
    testing::WsPeer tls_peer(
        [](testing::WsPeerSession& s) {
            // The new connection starts with its own welcome. It must not trigger subscribing, so
            // the request count below stays at 1.
            s.send_text(welcome());
            s.send_text(notification("n2", "channel.chat.message", chat_event("55", "Tls", "after")).dump());
            s.close(1000);
        },
        {.tls = true});
    // The client needs this peer's CA file to accept its certificate, so it is set before the
    // attempt starts.
    set_read_timeout(40ms, tls_peer.ca_file());
    const std::string tls_url = tls_peer.url("/ws?id=1");
    testing::WsPeer peer([&](testing::WsPeerSession& s) {
        // Takes JSON rather than a string so that an address of the wrong type can be sent too.
        auto reconnect = [](json url) {
            return json{{"metadata", {{"message_id", "r"}, {"message_type", "session_reconnect"}}},
                        {"payload", {{"session", {{"id", "S1"}, {"reconnect_url", url}}}}}}
                .dump();
        };
        s.send_text(welcome());
        s.send_text(reconnect("ws://127.0.0.1:1/ws"));  // plain text: ignored
        s.send_text(reconnect(42));                      // not a string: ignored
        // This line is recorded only if the client is still reading the first connection after the
        // two ignored addresses.
        s.send_text(notification("n1", "channel.chat.message", chat_event("44", "Plain", "before")).dump());
        s.send_text(reconnect(tls_url));
        // Keeps the first connection open until the client leaves it, so that the move is the
        // client's doing.
        s.read();
    });
    EXPECT_EQ(run(peer).end, End::Closed);
    // One handshake on each peer: the client moved once and did not come back.
    EXPECT_EQ(peer.handshakes(), 1u);
    EXPECT_EQ(tls_peer.handshakes(), 1u);
    EXPECT_EQ(tls_peer.requests().at(0).target, "/ws?id=1");
    EXPECT_EQ(twitch_.requests("POST", "/helix/eventsub/subscriptions").size(), 1u);
    // Lines from before and after the move are both recorded within a single attempt, the later
    // one first.
    EXPECT_EQ(recorded_chatters(), (std::vector<std::string>{"55:Tls", "44:Plain"}));
}

TEST_F(EventSubTest, RevocationFailsWithTheReconnectText) {
    accept_subscriptions();
    testing::WsPeer peer([](testing::WsPeerSession& s) {
        s.send_text(welcome());
        // The revocation arrives over a healthy connection. It still ends the attempt as Failed,
        // with a text that tells the streamer what to do, rather than as Closed.
        s.send_text(json{{"metadata", {{"message_id", "v"}, {"message_type", "revocation"}}},
                         {"payload", {{"subscription", {{"type", "channel.chat.message"}, {"status", "authorization_revoked"}}}}}}
                        .dump());
        s.read();
    });
    auto end = run(peer);
    EXPECT_EQ(end.end, End::Failed);
    EXPECT_EQ(end.error, "Twitch revoked chat access \u2014 reconnect Twitch");
}

TEST_F(EventSubTest, KeepaliveDeadlineFollowsTheWelcomeAndSaturates) {
    accept_subscriptions();
    // `silent` is how far the test clock jumps with nothing sent, and `closes` whether the client
    // should then give up. With -3 or null as the interval, 26 seconds is too long; with 2.5, 25
    // seconds is still tolerated. The largest unsigned value must not wrap round to a short
    // deadline, so even a billion seconds passes.
    struct Case {
        json keepalive;
        std::chrono::seconds silent;
        bool closes;
    };
    int i = 0;
    // The huge interval last: its wall-clock jump expires the stored token.
    for (const Case& c : {Case{json(-3), 26s, true}, Case{json(2.5), 25s, false}, Case{json(), 26s, true},
                          Case{json(18446744073709551615ull), 1'000'000'000s, false}}) {
        SCOPED_TRACE(c.keepalive.dump());
        // Chatters recorded in one case are still there in the next, so each case writes under its
        // own id.
        const std::string id = "k" + std::to_string(++i);
        auto& connected = streaming_state(app_).twitch_chat_connected;
        // Cleared for each case; a true left over from the previous one would let the peer move
        // the clock before this connection had set its deadline.
        connected = false;
        testing::WsPeer peer([&](testing::WsPeerSession& s) {
            s.send_text(welcome(c.keepalive.is_null() ? json(nullptr) : c.keepalive));
            // Silent from the moment the connection is up (its deadline set).
            const auto hang = std::chrono::steady_clock::now() + 60s;
            while (!connected && std::chrono::steady_clock::now() < hang) std::this_thread::sleep_for(5ms);
            clock_.advance(c.silent);
            if (c.closes) {
                // The client gives up at an idle tick and closes; nothing it
                // could still be sent counts.
                while (auto frame = s.read()) {
                    if (frame->kind == testing::WsPeerFrame::Kind::Close) break;
                }
                return;
            }
            std::this_thread::sleep_for(200ms);  // idle ticks past the silence
            s.send_text(notification("k", "channel.chat.message", chat_event(id, "Alive", "x")).dump());
            s.close(1000);
        });
        EXPECT_EQ(run(peer).end, End::Closed);
        const auto seen = recorded_chatters();
        // The late chat line is recorded exactly when the client outlasted the silence.
        EXPECT_EQ(std::ranges::find(seen, id + ":Alive") != seen.end(), !c.closes);
    }
}

// Commands are the only thing wanted in this setup, so switching them off leaves no kind to listen
// for. The client notices between messages, while the peer is silent, and ends with NotWanted,
// which is neither a failure nor a close.
TEST_F(EventSubTest, NothingWantedAtAnIdleTickStops) {
    accept_subscriptions();
    testing::WsPeer peer([&](testing::WsPeerSession& s) {
        s.send_text(welcome());
        // Leaves time for the chat subscription to go through first, so that the change meets a
        // running connection.
        std::this_thread::sleep_for(100ms);
        config_.commands.enabled = false;
        install();
        s.read();
    });
    EXPECT_EQ(run(peer).end, End::NotWanted);
}

// ---------------------------------------------------------------- events

TEST_F(EventSubTest, BadgeSetIdsKeepOnlyStrings) {
    // A numeric set_id, an object without one and a bare string are each skipped without spoiling
    // the valid entry.
    EXPECT_EQ(chat::collect_badge_set_ids(json::parse(R"([{"set_id":"vip"},{"set_id":5},{},"x"])")),
              std::vector<std::string>{"vip"});
    // Anything but an array, here an object, gives an empty list.
    EXPECT_TRUE(chat::collect_badge_set_ids(json::object()).empty());
}

TEST_F(EventSubTest, ChatLinesAreRecordedAndOnlyCommandsHandedOver) {
    // A separate bot account, 2002, is stored beside the streamer's so that its own lines can be
    // recognised below.
    put(json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "1001"}, {"scopes", {"user:read:chat"}}}},
             {"twitchBot", {{"accessToken", "b"}, {"userId", "2002"}, {"identity", "bot"}}}});
    auto chat = [&](json event) { chat::handle_eventsub_notification(app_, notification("c", "channel.chat.message", event)); };
    chat(chat_event("10", "ann", "hi"));
    auto shared = chat_event("11", "bob", "hi");
    // A line that comes from another channel, 999, through shared chat is not recorded.
    shared["source_broadcaster_user_id"] = "999";
    chat(shared);
    auto anonymous = chat_event("12", "x", "hi");
    // With both name fields gone the chatter is still recorded, under the name "viewer".
    anonymous.erase("chatter_user_name");
    anonymous.erase("chatter_user_login");
    chat(anonymous);
    // The bot's own line is neither recorded nor answered, even though it is a command; otherwise
    // the bot could react to itself.
    chat(chat_event("2002", "botty", "!points"));
    auto bad = chat_event("13", "y", "hi");
    // A text that isn't a string drops the whole event, so the chatter isn't recorded either.
    bad["message"]["text"] = 5;
    chat(bad);
    EXPECT_EQ(recorded_chatters(), (std::vector<std::string>{"12:viewer", "10:ann"}));
    EXPECT_TRUE(queued().empty());
}

TEST_F(EventSubTest, GiftsCreditRateTimesTheClampedCountOnce) {
    // The two rates differ so that a gift credited at the plain subscription rate would show up as
    // 7 instead of 10.
    config_.tickets.earn.twitch_gift_sub = 10;
    config_.tickets.earn.twitch_sub = 7;
    install();
    struct Case {
        json total;
        std::string balance;
    };
    int i = 0;
    // A total of 3 gives 3 x 10 = 30. A negative, fractional, absent or quoted total counts as one
    // gift and gives 10.
    for (const Case& c : {Case{3, "30"}, Case{-4, "10"}, Case{2.5, "10"}, Case{json(), "10"}, Case{"3", "10"}}) {
        SCOPED_TRACE(c.total.dump());
        // A new user and message id per case: each balance starts from nothing, and only the
        // deliberate second delivery below is a repeat.
        const std::string user = "g" + std::to_string(++i);
        json event{{"user_id", user}, {"user_name", user}, {"broadcaster_user_id", "1001"}, {"is_anonymous", false}};
        // A null in the table stands for leaving the field out of the event.
        if (!c.total.is_null()) event["total"] = c.total;
        auto message = notification("gift-" + user, "channel.subscription.gift", event);
        chat::handle_eventsub_notification(app_, message);
        // The same message id again must add nothing: the balance for a total of 3 stays 30 rather
        // than becoming 60.
        chat::handle_eventsub_notification(app_, message);  // delivered twice
        EXPECT_EQ(rows("SELECT balance FROM ledger_balance WHERE viewer_key='twitch:" + user + "'"),
                  std::vector<std::string>{c.balance});
    }
    // Ten deliveries but five notifications, so a repeat isn't announced either.
    EXPECT_EQ(payloads("streaming:notify").size(), 5u);
    // Anonymous, the streamer's own, and a gifted sub: nothing.
    chat::handle_eventsub_notification(
        app_, notification("a", "channel.subscription.gift", {{"user_id", "z"}, {"is_anonymous", true}, {"total", 1}}));
    // The gifter and the broadcaster are the same account here, 1001.
    chat::handle_eventsub_notification(
        app_, notification("b", "channel.subscription.gift", {{"user_id", "1001"}, {"broadcaster_user_id", "1001"}}));
    chat::handle_eventsub_notification(
        app_, notification("c", "channel.subscribe", {{"user_id", "s1"}, {"is_gift", true}}));
    // An ordinary subscription earns the subscription rate of 7. The event has no name, so the
    // ledger row shows "viewer".
    chat::handle_eventsub_notification(app_, notification("d", "channel.subscribe", {{"user_id", "s2"}}));
    EXPECT_EQ(rows("SELECT viewer_key, display, balance FROM ledger_balance WHERE viewer_key IN "
                   "('twitch:z','twitch:1001','twitch:s1','twitch:s2')"),
              std::vector<std::string>{"twitch:s2|viewer|7"});
}

// Twitch's documented "channel.subscription.gift" notification, with the
// gifter, the message id and the `total` filled in as they stand on the wire.
std::string gift_notification_text(const std::string& user, const std::string& total) {
    // `total` is pasted in as raw text so that the client's own parser meets it, including numbers
    // too large for 64 bits. `user` isn't escaped, so it must hold no quotes or backslashes. It is
    // also part of the message id, which keeps one gift from passing for a repeat of another.
    return R"({"metadata":{"message_id":"gift-)" + user + R"(","message_type":"notification",)"
           R"("message_timestamp":"2026-12-18T09:00:00.462152542Z",)"
           R"("subscription_type":"channel.subscription.gift","subscription_version":"1"},)"
           R"("payload":{"subscription":{"id":"f1c2a387-161a-49f9-a165-0f21d7a4e1c4",)"
           R"("type":"channel.subscription.gift","version":"1","status":"enabled","cost":0,)"
           R"("condition":{"broadcaster_user_id":"1001"},)"
           R"("transport":{"method":"websocket","session_id":"S1"},)"
           R"("created_at":"2026-12-18T08:00:00.634234626Z"},)"
           R"("event":{"user_id":")" + user + R"(","user_login":")" + user + R"(","user_name":")" + user +
           R"(","broadcaster_user_id":"1001","broadcaster_user_login":"streamer",)"
           R"("broadcaster_user_name":"Streamer","total":)" + total +
           R"(,"tier":"1000","cumulative_total":284,"is_anonymous":false}}})";
}

// The reader hands every non-negative total over as unsigned: 0 and totals
// beyond the signed range must still count one gift.
TEST_F(EventSubTest, GiftTotalsReadFromTheWireCountOneToAHundredThousand) {
    config_.tickets.earn.twitch_gift_sub = 10;
    install();
    accept_subscriptions();
    // Each pair is the total as sent and the balance at 10 per gift. The count is capped at
    // 100000, so 100001 and the largest signed 64-bit value both give 1000000. One above that
    // value no longer fits the signed range and counts as one gift, as do a number beyond 64 bits,
    // which is read as floating point, and the values that aren't whole numbers.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "10"},
        {"1", "10"},
        {"3", "30"},
        {"-4", "10"},
        {"100000", "1000000"},
        {"100001", "1000000"},
        {"9223372036854775807", "1000000"},
        {"9223372036854775808", "10"},
        {"18446744073709551615", "10"},
        {"100000000000000000000", "10"},
        {"2.5", "10"},
        {"\"3\"", "10"},
        {"null", "10"},
    };
    testing::WsPeer peer([&](testing::WsPeerSession& s) {
        s.send_text(welcome());
        // The gifter's name is the index in the table, g0 for the first, and the balance check
        // below looks it up the same way.
        for (std::size_t i = 0; i < cases.size(); ++i)
            s.send_text(gift_notification_text("g" + std::to_string(i), cases[i].first));
        // Sent after all the gifts, so an attempt that ends as Closed has read every one of them
        // before the balances are checked.
        s.close(1000);
    });
    ASSERT_EQ(run(peer).end, End::Closed);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(rows("SELECT balance FROM ledger_balance WHERE viewer_key='twitch:g" + std::to_string(i) + "'"),
                  std::vector<std::string>{cases[i].second})
            << "total " << cases[i].first;
}

TEST_F(EventSubTest, HugeGiftsGoWholeToTheLedgerAndSaturateWhereShown) {
    // 100000 points for each of 100000 gifts makes 10000000000, more than 32 bits can hold.
    config_.tickets.earn.twitch_gift_sub = 100000;
    install();
    chat::handle_eventsub_notification(
        app_, notification("big", "channel.subscription.gift",
                           {{"user_id", "w"}, {"user_name", "Whale"}, {"broadcaster_user_id", "1001"}, {"total", 100000}}));
    EXPECT_EQ(rows("SELECT balance FROM ledger_balance WHERE viewer_key='twitch:w'"),
              std::vector<std::string>{"10000000000"});
    auto items = recent_activity(app_, 1);
    ASSERT_EQ(items.size(), 1u);
    // The activity list and the notification show the largest unsigned 32-bit value, 4294967295,
    // instead of a wrapped remainder; the ledger above keeps the full sum.
    EXPECT_EQ(items[0].price, 4294967295u);
    EXPECT_EQ(items[0].effect, "Gift sub");
    EXPECT_EQ(items[0].source, "earn");
    auto notify = json::parse(payloads("streaming:notify").at(0));
    EXPECT_EQ(notify["amount"], 4294967295u);
    EXPECT_EQ(notify["kind"], "earn");
}

TEST_F(EventSubTest, RedemptionsFireTheTriggeredEffectOrReplyWhy) {
    for (auto& spec : config_.effects.specs)
        if (spec.id == "fx_confetti") {
            // The changed label shows that activity and replies use the configured name and not
            // the effect's id.
            spec.label = "Boom";
            spec.class_cooldown_seconds = 10;
        }
    // r2 is mapped, but to an effect that isn't configured, which is a different case from a
    // reward with no mapping.
    config_.tickets.channel_point_triggers = {{"r1", "fx_confetti"}, {"r2", "no_such_effect"}};
    // Twitch output stays off for the whole test, and the replies to redeemers are queued all the
    // same.
    config_.outputs.twitch = false;
    config_.sender_mode = config::SenderIdentity::bot;
    install();
    // Every redemption carries the message id "x" and the later ones still take effect, so unlike
    // gift credits they aren't dropped as repeats.
    auto redeem = [&](json reward_id) {
        chat::handle_eventsub_notification(
            app_, notification("x", "channel.channel_points_custom_reward_redemption.add",
                               {{"user_name", "ann"}, {"reward", {{"id", reward_id}, {"title", "t"}}}}));
    };
    // An empty id, a mapping to an unknown effect and an id that isn't a string: none of them
    // fires anything or fails.
    redeem("");
    redeem("r2");
    redeem(7);
    EXPECT_TRUE(recent_activity(app_, 5).empty());

    redeem("r1");
    auto items = recent_activity(app_, 5);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].effect, "Boom");
    // The viewer paid in channel points, so the activity shows a price of 0 in the stream's own
    // currency.
    EXPECT_EQ(items[0].price, 0u);
    EXPECT_EQ(items[0].source, "redemption");
    EXPECT_EQ(items[0].currency, config_.tickets.currency_name);
    EXPECT_EQ(json::parse(payloads("streaming:notify").at(0))["kind"], "redemption");

    // 3 of the 10 cooldown seconds have passed, which is where the 7 in the reply comes from.
    clock_.advance(3s);
    redeem("r1");
    EXPECT_EQ(take_queued(), std::vector<std::string>{
                                 R"(["⏳ @ann: Boom is cooling down — try again in 7s.","command","twitch","bot",0])"});

    config_.automation_enabled = false;  // refused without a cooldown
    install();
    // Takes the clock to 13 seconds after the first firing. The cooldown is over, so the refusal
    // has no waiting time to name and the general apology is sent.
    clock_.advance(10s);
    redeem("r1");
    EXPECT_EQ(take_queued(),
              std::vector<std::string>{R"(["⚠️ @ann: Boom couldn't run right now — sorry!","command","twitch","bot",0])"});

    // With effects off as a whole, the redemption is passed over in silence instead of being
    // refused with a reply.
    config_.effects.enabled = false;
    install();
    redeem("r1");
    EXPECT_TRUE(queued().empty());
    // Still the single entry from the first redemption: refused ones never reach the activity
    // list.
    EXPECT_EQ(recent_activity(app_, 5).size(), 1u);
}

// A reward mapped to an effect while the connection runs is subscribed on
// the same session and its redemptions are heard, with no reconnect; a
// refusal of that subscription is told with the connection's status and not
// asked again on every pass.
TEST_F(EventSubTest, ARewardMappedWhileConnectedIsSubscribedAndHeardWithoutAReconnect) {
    const std::string redemption = "channel.channel_points_custom_reward_redemption.add";
    std::atomic<bool> refuse_subscriptions{false};
    // Once the flag is set, every kind except the redemption one is refused. The test sets it
    // while the connection is running, hence the atomic.
    twitch_.on("POST", "/helix/eventsub/subscriptions", [&](const testing::SeenRequest& r) {
        if (refuse_subscriptions && json::parse(r.body)["type"] != redemption)
            return json_status(403, R"({"error":"Forbidden","status":403,"message":"subscription missing proper authorization"})");
        return json_status(202, R"({"data":[]})");
    });
    // Lists the requests as they arrived, refused ones included, so its size also tells how often
    // the client has asked.
    auto types = [&] {
        std::vector<std::string> out;
        for (const auto& b : twitch_.bodies("POST", "/helix/eventsub/subscriptions")) out.push_back(b["type"]);
        return out;
    };
    std::atomic<bool> done{false};
    testing::WsPeer peer([&](testing::WsPeerSession& s) {
        s.send_text(welcome());
        // The redemption is held back until the second subscription request has arrived, as Twitch
        // would send none before it.
        if (!testing::eventually([&] { return types().size() == 2; }, 30s)) return;
        s.send_text(notification("n1", redemption, {{"user_name", "ann"}, {"reward", {{"id", "r1"}, {"title", "Confetti"}}}})
                        .dump());
        // Holds the connection open until the test has made all its changes; closing earlier would
        // end the attempt under it.
        testing::eventually([&] { return done.load(); }, 30s);
        s.close(1000);
    });
    chat::set_twitch_eventsub_base(peer.url(""));
    // Runs on a thread of its own, because the configuration has to change while the attempt is
    // still going; run() would block until the end.
    auto attempt = std::async(std::launch::async, [&] { return chat::run_eventsub_connection(app_, failures_); });
    ASSERT_TRUE(testing::eventually([&] { return types().size() == 1; }));
    EXPECT_EQ(types(), std::vector<std::string>{"channel.chat.message"}) << "nothing else is wanted yet";

    config_.tickets.channel_point_triggers = {{"r1", "fx_confetti"}};
    install();
    ASSERT_TRUE(testing::eventually([&] { return types().size() == 2; }));
    // The second request names the same session, S1, so it was added to the open connection.
    const auto bodies = twitch_.bodies("POST", "/helix/eventsub/subscriptions");
    EXPECT_EQ(bodies[1], json::parse(R"({"type":"channel.channel_points_custom_reward_redemption.add","version":"1",
                  "condition":{"broadcaster_user_id":"1001"},
                  "transport":{"method":"websocket","session_id":"S1"}})"));
    // The redemption is handled on the attempt's thread, so its result has to be waited for.
    ASSERT_TRUE(testing::eventually([&] { return !recent_activity(app_, 5).empty(); }));
    const auto items = recent_activity(app_, 5);
    EXPECT_EQ(items[0].source, "redemption");
    EXPECT_EQ(items[0].user, "ann");

    // Earning on subscriptions switched on while Twitch refuses those
    // subscriptions: asked once, refused, told, and not asked again on the
    // passes after.
    refuse_subscriptions = true;
    // The rate adds two kinds, subscriptions and gifts, which takes the number of requests from 2
    // to 4.
    config_.tickets.earn.twitch_sub = 5;
    install();
    ASSERT_TRUE(testing::eventually([&] { return types().size() == 4; }));
    std::this_thread::sleep_for(300ms);  // several passes of the read
    // Lets the peer send its close, which is what ends the attempt.
    done = true;
    ASSERT_EQ(attempt.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(attempt.get().end, End::Closed);
    EXPECT_EQ(peer.requests().size(), 1u) << "one connection throughout";
    EXPECT_EQ(types(), (std::vector<std::string>{"channel.chat.message", redemption, "channel.subscribe",
                                                 "channel.subscription.gift"}))
        << "each kind asked for once";
    // The refusals leave the connection up: connected stays true, and one further status carries
    // the error. Of the two refused kinds it names the gift one, which was asked for last.
    EXPECT_EQ(bot_status(),
              (std::vector<json>{json::parse(R"({"platform":"twitch","connected":true,"error":null})"),
                                 json{{"platform", "twitch"},
                                      {"connected", true},
                                      {"error", "eventsub subscribe channel.subscription.gift failed: HTTP 403 "
                                                R"({"error":"Forbidden","status":403,"message":"subscription missing proper authorization"})"}}}));
}

}  // namespace
}  // namespace qivo::streaming::engine
