// The deck page and the device connections on the real local server: the
// token rules, the snapshot, the approval filter, presses, the bounds on
// frames, lag and connections, and a device of another make (Python's
// websockets library).
#include "streaming/hub/deck_routes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "deck_fixture.hpp"
#include "support/ws_end.hpp"
#include "support/process.hpp"

namespace qivo::streaming::hub {
namespace {

using engine::eventually;
using nlohmann::json;

// The viewers part of a snapshot before any count is known. It is compared as text, so the keys
// stand in alphabetical order, as the JSON library writes them.
constexpr const char* kNoViewers =
    R"({"kick":{"connected":false,"count":null,"live":false},"twitch":{"connected":false,"count":null,"live":false}})";

// The frame a device sends for a tap. It names no device; the hub adds the id of the connection it
// came through.
std::string press(std::string_view page, std::uint64_t slot) {
    return json{{"t", "press"}, {"pageId", page}, {"slotIndex", slot}}.dump();
}

// Built by hand in the exact key order of the server's answer. The page id is not escaped, so pass
// only ids without quotes or backslashes.
std::string unapproved_reply(std::string_view page, std::uint64_t slot) {
    return R"({"payload":{"ok":false,"pageId":")" + std::string(page) + R"(","reason":"unapproved","slotIndex":)" +
           std::to_string(slot) + R"(},"type":"press_result"})";
}

// A request made with the switch as given, and its expected answer.
struct Refusal {
    // Whether the companion is switched on during this one request.
    bool enabled;
    std::string target;
    unsigned status;
    std::string body;
};

// Adds a table-driven check for refused requests to the shared deck fixture, used for both the
// plain page and the socket.
class DeckRoutesTest : public DeckFixture {
protected:
    // `fetch` takes the target and returns an optional reply, so the same loop serves `get` and
    // `upgrade`.
    template <class Fetch>
    void expect_refusals(const std::vector<Refusal>& cases, Fetch fetch) {
        for (const auto& c : cases) {
            // The hub's flag is set directly instead of through the command, so this loop stores
            // no settings.
            hub_->enabled = c.enabled;
            std::optional<testing::HttpReply> r = fetch(c.target);
            ASSERT_TRUE(r) << c.target;
            EXPECT_EQ(r->status, c.status) << c.target;
            EXPECT_EQ(r->body, c.body) << c.target;
        }
        // A table may end with the switch off, as the one for the page does, and the requests
        // after it need it on.
        hub_->enabled = true;
    }
};

TEST_F(DeckRoutesTest, ThePageNeedsTheSwitchAndTheExactToken) {
    // The cases also fix the order of the checks. A repeated known field gives 400 even while the
    // switch is off, so the query is read first. Then the switch is checked, so a right and a
    // wrong token get the same answer while it is off. The token comes last, and the altered one
    // keeps its length but has capitals in place of its letters.
    expect_refusals({
        {false, "/deck?token=" + token_, 403, "deck companion is off"},
        {false, "/deck?token=wrong", 403, "deck companion is off"},
        {true, "/deck", 403, "invalid token"},
        {true, "/deck?token=", 403, "invalid token"},
        {true, "/deck?token=" + std::regex_replace(token_, std::regex("[a-f]"), "A"), 403, "invalid token"},
        {true, "/deck?token=" + token_ + "&token=" + token_, 400,
         "Failed to deserialize query string: duplicate field `token`"},
        {false, "/deck?token=" + token_ + "&name=a&name=b", 400,
         "Failed to deserialize query string: duplicate field `name`"},
    }, [&](const std::string& t) { return get(t); });

    // Only the fields the server knows may not repeat; `other` appears twice and is ignored. With
    // no client page among the assets, the built-in fallback is served.
    auto fallback = get("/deck?token=" + token_ + "&device=x&other=1&other=2");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->status, 200u);
    EXPECT_EQ(fallback->header("content-type"), "text/html; charset=utf-8");
    // The address contains the token and the answer depends on the switch, so the browser must not
    // keep a copy.
    EXPECT_EQ(fallback->header("cache-control"), "no-store");
    EXPECT_NE(fallback->body.find("<title>Qivo Deck Companion</title>"), std::string::npos) << fallback->body;
    EXPECT_NE(fallback->body.find("Qivo Deck Companion — dev mode."), std::string::npos);
    EXPECT_NE(fallback->body.find(R"(<meta name="viewport" content="width=device-width,initial-scale=1">)"),
              std::string::npos);

    // The asset is added while the server runs, and the next request already gets it, so the page
    // is looked up on each request.
    assets_->add("deck-client.html", "<the deck client>", "text/html; charset=utf-8");
    auto own = get("/deck?token=" + token_);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200u);
    EXPECT_EQ(own->body, "<the deck client>");
    EXPECT_EQ(own->header("cache-control"), "no-store");
}

TEST_F(DeckRoutesTest, TheSocketRefusesPlainRequestsBadQueriesAndWrongTokens) {
    // A right token is not enough: without the upgrade headers the answer is 426.
    auto plain = get("/deck/ws?token=" + token_);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 426u);

    expect_refusals({
        {true, "/deck/ws", 403, ""},
        {true, "/deck/ws?token=" + token_ + "x", 403, ""},
        {false, "/deck/ws?token=" + token_, 403, ""},
        {true, "/deck/ws?token=" + token_ + "&device=a&device=b", 400,
         "Failed to deserialize query string: duplicate field `device`"},
    }, [&](const std::string& t) { return upgrade(t); });
    // Refused requests must leave both counters at zero, or they would use up places meant for
    // real connections.
    EXPECT_EQ(hub_->client_count.load(), 0u);
    EXPECT_EQ(hub_->sockets.load(), 0u);
}

TEST_F(DeckRoutesTest, DeviceIdsAndNamesAreCutCleanedOrMade) {
    const std::string seventy(70, 'd');
    EXPECT_EQ(deck_device_id(seventy), std::string(64, 'd'));
    std::string accented;
    for (int i = 0; i < 70; ++i) accented += "é";
    // Each "é" is two bytes in UTF-8, so 70 of them are 140 bytes, and the first 64 characters are
    // 128 bytes. A cut at 64 bytes would leave only 32.
    EXPECT_EQ(deck_device_id(accented).size(), 128u) << "64 characters, not bytes";
    EXPECT_EQ(deck_device_id("  padded "), "  padded ") << "ids are not trimmed";

    const std::pair<std::string, std::string> names[] = {
        {"a\u0007b", "ab"},
        {"\tphone\r\n", "phone"},
        {"x\u0085y\u009fz\u007f", "xyz"},  // C1 controls and DEL
        {"\u0007 Kitchen tablet \u00a0", "Kitchen tablet"},
        {"   ", "Device"},
        {"\u0001\u0002", "Device"},
        {"", "Device"},
        {"  " + std::string(100, 'n') + "  ", std::string(64, 'n')},
        {accented, std::string(accented, 0, 128)},
    };
    // The raw name is dumped as JSON so that its control characters are readable in a failure
    // message.
    for (const auto& [raw, want] : names) EXPECT_EQ(deck_device_name(raw), want) << json(raw).dump();

    // Equal ids would merge in the set, so a size of three shows that they all differ.
    std::set<std::string> made;
    for (int i = 0; i < 3; ++i) {
        auto id = new_device_id();
        ASSERT_TRUE(id) << id.error();
        EXPECT_TRUE(std::regex_match(*id, std::regex("dev_[0-9a-f]{12}"))) << *id;
        made.insert(*id);
    }
    EXPECT_EQ(made.size(), 3u);
}

TEST_F(DeckRoutesTest, DeviceMessagesAreReadStrictly) {
    struct Case {
        std::string text;
        bool ok;
        // Says whether the parsed message may be read as a press; `std::get` would throw on a
        // ping.
        bool is_press;
    };
    // The accepted cases show what is tolerated: keys in any order, unknown extra keys and the
    // largest 64-bit index. The refused ones cover fractions, negative numbers, missing or
    // mistyped fields, an unknown or absent `t`, a repeated key, text after the object and
    // anything that is not an object.
    const Case cases[] = {
        {R"({"t":"press","pageId":"p","slotIndex":2})", true, true},
        {R"({"slotIndex":18446744073709551615,"extra":[1],"pageId":"p","t":"press"})", true, true},
        {R"({"t":"ping"})", true, false},
        {R"({"t":"press","pageId":"p","slotIndex":1.5})", false, false},
        {R"({"t":"press","pageId":"p","slotIndex":-1})", false, false},
        {R"({"t":"press","pageId":"p"})", false, false},
        {R"({"t":"press","slotIndex":1})", false, false},
        {R"({"t":"press","pageId":7,"slotIndex":1})", false, false},
        {R"({"t":"press","pageId":"p","pageId":"q","slotIndex":1})", false, false},
        {R"({"t":"tap","pageId":"p","slotIndex":1})", false, false},
        {R"({"pageId":"p","slotIndex":1})", false, false},
        {R"({"t":"ping"} {})", false, false},
        {R"(["press","p",1])", false, false},
        {"not json", false, false},
    };
    for (const auto& c : cases) {
        auto msg = parse_device_msg(c.text);
        EXPECT_EQ(msg.has_value(), c.ok) << c.text;
        if (msg && c.is_press) {
            EXPECT_EQ(std::get<DevicePress>(*msg).page_id, "p");
        }
    }
}

TEST_F(DeckRoutesTest, AnUnapprovedDeviceSeesViewersOnlyUntilApprovedAndItsPressesAreRefused) {
    // The `%07` in the query is a control character, which is why the list below shows the name as
    // "ab".
    auto ws = open_device("device=phone&name=a%07b");
    ASSERT_TRUE(ws);
    EXPECT_EQ(next_text(*ws),
              std::string(R"({"payload":{"approved":false,"config":null,"connected":false,"viewers":)") + kNoViewers +
                  R"(},"type":"snapshot"})");
    // The connection must be listening before the hub sends, or the messages below could pass it
    // by.
    ASSERT_TRUE(subscribed(1));
    EXPECT_EQ(events_named("deck:companion_devices").back(), R"([{"approved":false,"id":"phone","name":"ab"}])");
    // The layout is asked for as soon as a device connects, approved or not, so it is at hand if
    // the approval follows.
    EXPECT_EQ(events_named("deck:config_request"), std::vector<std::string>{"null"});

    deck_hub_send_raw(*hub_, "config", R"({"pages":[]})");
    deck_hub_send_raw(*hub_, "live", R"({"k":1})");
    deck_hub_send_raw(*hub_, "viewers", R"({"twitch":null})");
    // The first two sends were filtered out, since the third is the next thing the device hears.
    // Here `type` stands before `payload`, while the snapshot has them the other way round; the
    // texts are compared exactly, so each kind of message keeps its own order.
    EXPECT_EQ(next_text(*ws), R"({"type":"viewers","payload":{"twitch":null}})");

    // Frames that are no device message get no answer and keep the
    // connection: the next thing the device hears answers its press.
    const std::size_t lists_before = events_named("deck:companion_devices").size();
    // Three frames that get no answer, then a real press. The frames are handled in order, so an
    // answer to an earlier one would show up first below.
    for (const std::string& frame :
         {std::string(R"({"t":"ping"})"), std::string(R"({"t":"press","pageId":"p","slotIndex":1.5})"),
          std::string("{oops"), press("p", 2)})
        ASSERT_TRUE(ws->send_text(frame)) << frame;
    // A valid press sent as a binary frame is ignored: no answer for page "binary" appears.
    ASSERT_TRUE(ws->send_binary(press("binary", 9)));
    ASSERT_TRUE(ws->send_text(press("p", 2)));
    EXPECT_EQ(next_text(*ws), unapproved_reply("p", 2));
    EXPECT_EQ(next_text(*ws), unapproved_reply("p", 2));
    EXPECT_TRUE(events_named("deck:companion_press").empty());
    // A refused press makes the hub emit the device list again, so the two presses add two lists.
    EXPECT_TRUE(eventually([&] { return events_named("deck:companion_devices").size() == lists_before + 2; }));

    // The open connection learns of its approval at once and does not have to reconnect.
    EXPECT_EQ(invoke("deck_companion_set_approved", R"({"ids":["phone"]})"), "null");
    EXPECT_EQ(next_text(*ws), R"({"payload":{"approved":true},"type":"approval"})");
    // The layout may be null, and is passed on as it is.
    ASSERT_TRUE(shell_.page_emit("main", "deck:config", "null"));
    EXPECT_EQ(next_text(*ws), R"({"type":"config","payload":null})");
    ASSERT_TRUE(shell_.page_emit("main", "deck:live_data", R"({"kills":3})"));
    EXPECT_EQ(next_text(*ws), R"({"type":"live","payload":{"kills":3}})");

    ASSERT_TRUE(ws->send_text(press("p", 2)));
    ASSERT_TRUE(eventually([&] { return !events_named("deck:companion_press").empty(); }));
    // The device id comes from the connection's query; the frame held only the page and the slot.
    EXPECT_EQ(events_named("deck:companion_press"),
              std::vector<std::string>{R"({"deviceId":"phone","pageId":"p","slotIndex":2})"});
    EXPECT_EQ(invoke("deck_companion_ack", R"({"deviceId":"phone","pageId":"p","slotIndex":2,"ok":true})"), "null");
    EXPECT_EQ(next_text(*ws), R"({"payload":{"ok":true,"pageId":"p","slotIndex":2},"type":"press_result"})");

    ws->close();
    // The counter and the device list are separate, so the wait covers both.
    EXPECT_TRUE(eventually([&] { return hub_->client_count.load() == 0 && deck_hub_devices(*hub_).empty(); }));
    // The list is emitted just after the device leaves it.
    EXPECT_TRUE(eventually([&] { return events_named("deck:companion_devices").back() == "[]"; }))
        << events_named("deck:companion_devices").back();
}

TEST_F(DeckRoutesTest, AnApprovedDeviceGetsTheStoredLayoutAndTheGameLinkInItsSnapshot) {
    const json layout = {{"enabled", true}, {"pages", json::array({{{"id", "p"}, {"slots", json::array({nullptr})}}})}};
    // Nobody emits a layout in this test, so the one in the snapshot can only come from the store.
    store()->set("deck", layout);
    {
        // The server's threads use this state too, so the flag is set under its lock, as are the
        // viewer counts below.
        std::lock_guard lock(gsi_->connected_mu);
        gsi_->connected = true;
    }
    {
        std::lock_guard lock(state_->viewer_counts.mu);
        state_->viewer_counts.value.twitch = {true, true, 42};
    }
    // Approval goes by id and may come before the device has ever connected, so the first snapshot
    // already says approved.
    deck_hub_set_approved(*hub_, {"tablet"});
    auto ws = open_device("device=tablet");
    ASSERT_TRUE(ws);
    auto snapshot = json::parse(next_text(*ws));
    EXPECT_EQ(snapshot["payload"]["approved"], true);
    EXPECT_EQ(snapshot["payload"]["config"], layout);
    EXPECT_EQ(snapshot["payload"]["connected"], true);
    EXPECT_EQ(snapshot["payload"]["viewers"]["twitch"], (json{{"connected", true}, {"count", 42}, {"live", true}}));
    // The query gave no name, hence "Device".
    EXPECT_EQ(deck_hub_devices(*hub_), (std::vector<DeckDeviceEntry>{{"tablet", "Device", true}}));
}

// The front end answers the layout request at once; the answer follows the
// snapshot instead of going out before the connection listens.
TEST_F(DeckRoutesTest, ALayoutSentAsSoonAsItIsAskedForFollowsTheSnapshot) {
    // Answering from inside the event is the earliest a layout can come. The connection must
    // therefore already be subscribed when the request is emitted, or the answer would be lost,
    // and still has to write its snapshot first.
    const auto id = shell_.listen("deck:config_request", [this](const std::string&) {
        deck_hub_send_raw(*hub_, "config", R"({"answered":true})");
    });
    // Without approval the layout would be filtered out and the second read would find nothing.
    deck_hub_set_approved(*hub_, {"phone"});
    auto ws = open_device("device=phone");
    ASSERT_TRUE(ws);
    EXPECT_EQ(json::parse(next_text(*ws))["type"], "snapshot");
    EXPECT_EQ(next_text(*ws), R"({"type":"config","payload":{"answered":true}})");
    // The handler captures `this`, so it is removed before the fixture goes away.
    shell_.unlisten(id);
}

TEST_F(DeckRoutesTest, ADeviceThatStopsReadingIsDroppedAtTheWriteBound) {
    // A short bound keeps the test quick. It is set before the device connects, so it holds for
    // the whole connection.
    hub_->write_bound = std::chrono::milliseconds(300);
    auto ws = connected_device("device=stuck");
    ASSERT_TRUE(ws);
    ASSERT_TRUE(subscribed(1));
    // Far more than the socket buffers hold, and fewer than a lag.
    const std::string big = json(std::string(512 * 1024, 'y')).dump();
    // 100 messages of 512 KiB are about 50 MiB. The device reads none of them, so a write soon
    // blocks and runs into the bound.
    for (int i = 0; i < 100; ++i) deck_hub_send_raw(*hub_, "viewers", big);
    EXPECT_TRUE(eventually([&] { return hub_->client_count.load() == 0 && deck_hub_devices(*hub_).empty(); }));
    // The subscription must go as well, or messages would go on queueing for a device that has
    // left.
    EXPECT_EQ(hub_->outbound.subscriber_count(), 0u);
}

TEST_F(DeckRoutesTest, ADeviceWithoutAnIdGetsAFreshOneOnEveryConnection) {
    std::set<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        auto ws = connected_device("name=phone");
        ASSERT_TRUE(ws);
        ASSERT_TRUE(subscribed(1));
        auto devices = deck_hub_devices(*hub_);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_TRUE(std::regex_match(devices[0].id, std::regex("dev_[0-9a-f]{12}"))) << devices[0].id;
        ids.insert(devices[0].id);
        ws->close();
        // The first connection has to be gone completely, or the next round could find two devices
        // or the old one at index 0.
        ASSERT_TRUE(subscribed(0));
        ASSERT_TRUE(eventually([&] { return deck_hub_devices(*hub_).empty(); }));
    }
    // The name is the same both times, so it has no part in choosing the id.
    EXPECT_EQ(ids.size(), 2u);
}

TEST_F(DeckRoutesTest, AFrameOverTheBoundClosesTheConnection) {
    auto ws = connected_device("device=big");
    ASSERT_TRUE(ws);
    // A ping padded to exactly 64 KiB is still a message.
    std::string ping = R"({"t":"ping","pad":""})";
    // The spaces go in before the last two characters, the closing quote and brace, so they end up
    // inside the `pad` string. The text is 21 bytes long, so 65536 - 21 = 65515 spaces fill it to
    // the bound exactly.
    ping.insert(ping.size() - 2, std::string(64 * 1024 - ping.size(), ' '));
    ASSERT_EQ(ping.size(), 64u * 1024u);
    ASSERT_TRUE(ws->send_text(ping));
    ASSERT_TRUE(ws->send_text(press("p", 1)));
    // A ping gets no answer, so the press after it shows that the connection survived the
    // full-size frame.
    EXPECT_EQ(next_text(*ws), unapproved_reply("p", 1));

    // 65 * 1024 = 66560 bytes, just 1 KiB over the bound.
    ASSERT_TRUE(ws->send_text(std::string(65 * 1024, ' ')));
    chat::WsEvent ev;
    // Text that was already on its way is skipped until the connection reports something else.
    do ev = ws->read();
    while (ev.kind == chat::WsEventKind::Text);
    EXPECT_NE(ev.kind, chat::WsEventKind::Text);
    EXPECT_TRUE(eventually([&] { return hub_->client_count.load() == 0 && deck_hub_devices(*hub_).empty(); }));
    // `sockets` is counted apart from `client_count`, so it gets a wait of its own.
    EXPECT_TRUE(eventually([&] { return hub_->sockets.load() == 0; }));
}

TEST_F(DeckRoutesTest, ADeviceThatFallsTooFarBehindGetsACloseAndIsUnregistered) {
    auto slow = connected_device("device=slow");
    ASSERT_TRUE(slow);
    ASSERT_TRUE(subscribed(1));
    // More than the loopback socket buffers hold, then a channel's worth on
    // top while the device reads nothing.
    const std::string big = json(std::string(64 * 1024, 'x')).dump();
    // 1000 messages of 64 KiB are about 62 MiB, sent in one burst while the device reads nothing.
    for (int i = 0; i < 1000; ++i) deck_hub_send_raw(*hub_, "viewers", big);

    std::size_t texts = 0;
    chat::WsEvent last;
    // What was written before the close is still delivered, so the texts are drained until the
    // first event of another kind.
    for (;;) {
        last = slow->read();
        if (last.kind != chat::WsEventKind::Text) break;
        ++texts;
    }
    // Receiving all 1000 would mean that the device never fell behind and the test proved nothing.
    EXPECT_LT(texts, 1000u);
    ASSERT_EQ(last.kind, chat::WsEventKind::Close) << last.data;
    // The close frame carries no status code.
    EXPECT_FALSE(last.close_code.has_value());
    EXPECT_TRUE(eventually([&] { return hub_->client_count.load() == 0 && deck_hub_devices(*hub_).empty(); }));
    EXPECT_EQ(hub_->outbound.subscriber_count(), 0u);
    EXPECT_TRUE(eventually([&] { return events_named("deck:companion_devices").back() == "[]"; }))
        << events_named("deck:companion_devices").back();
}

TEST_F(DeckRoutesTest, TheSixtyFifthConnectionIsRefusedUntilOneEnds) {
    // Approved devices: ones nobody approved are kept to a few.
    std::set<std::string, std::less<>> approved;
    // The ids d0, d1 and so on are the ones the loop below connects with.
    for (std::size_t i = 0; i < kDeckMaxConnections; ++i) approved.insert("d" + std::to_string(i));
    deck_hub_set_approved(*hub_, approved);
    // The vector keeps the connections alive; a local one would end with each turn of the loop.
    std::vector<chat::WsConnection> open;
    for (std::size_t i = 0; i < kDeckMaxConnections; ++i) {
        auto ws = open_device("device=d" + std::to_string(i));
        ASSERT_TRUE(ws) << i;
        open.push_back(std::move(*ws));
    }
    // The limit must really be reached before the extra device tries.
    ASSERT_TRUE(subscribed(kDeckMaxConnections));
    auto refused = upgrade("/deck/ws?token=" + token_ + "&device=late");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503u);
    EXPECT_EQ(refused->body, "");
    // The refused try was neither counted nor put in the place of an open connection.
    EXPECT_EQ(hub_->client_count.load(), kDeckMaxConnections);

    open.back().close();
    // The server notices the close a moment later. Trying again before `sockets` falls could still
    // meet the limit.
    ASSERT_TRUE(eventually([&] { return hub_->sockets.load() < kDeckMaxConnections; }));
    EXPECT_TRUE(connected_device("device=late"));
}

// Devices nobody approved are kept to a few: a newer one closes the oldest
// one's connection, never that of an approved device.
TEST_F(DeckRoutesTest, ANewPendingDeviceClosesTheOldestPendingOne) {
    deck_hub_set_approved(*hub_, {"phone"});
    auto phone = connected_device("device=phone");
    ASSERT_TRUE(phone);
    std::vector<chat::WsConnection> pending;
    // The `<=` opens one connection more than the pending limit, so the last guest pushes out
    // guest0.
    for (std::size_t i = 0; i <= kDeckMaxPendingDevices; ++i) {
        auto ws = connected_device("device=guest" + std::to_string(i));
        ASSERT_TRUE(ws) << i;
        pending.push_back(std::move(*ws));
    }
    // The oldest pending device finds its socket closed.
    for (;;) {
        auto ev = pending.front().read();
        if (ev.kind == chat::WsEventKind::Ping || ev.kind == chat::WsEventKind::Pong || ev.kind == chat::WsEventKind::Text)
            continue;
        // A close or an error both count as ended. A timeout would mean that the connection is
        // still open and silent.
        EXPECT_NE(ev.kind, chat::WsEventKind::TimedOut);
        break;
    }
    // One approved phone and a full set of pending guests remain.
    ASSERT_TRUE(subscribed(kDeckMaxPendingDevices + 1));
    std::set<std::string> listed;
    for (const auto& d : deck_hub_devices(*hub_)) listed.insert(d.id);
    EXPECT_TRUE(listed.contains("phone"));
    EXPECT_FALSE(listed.contains("guest0"));
    EXPECT_EQ(listed.size(), kDeckMaxPendingDevices + 1);
    deck_hub_send_raw(*hub_, "live", "1");
    // Live values reach approved devices only, so this shows that the phone kept both its
    // connection and its approval.
    EXPECT_EQ(next_text(*phone), R"({"type":"live","payload":1})");
}

// Switching off keeps the open connections and refuses new ones; a new
// token ends the connections opened with the old one and refuses it.
TEST_F(DeckRoutesTest, SwitchingOffKeepsOpenConnectionsAndANewTokenEndsThem) {
    deck_hub_set_approved(*hub_, {"phone"});
    auto ws = connected_device("device=phone");
    ASSERT_TRUE(ws);
    ASSERT_TRUE(subscribed(1));

    EXPECT_EQ(invoke("deck_companion_set_enabled", R"({"enabled":false})"), "null");
    // The command stores the new switch and leaves the token as it was.
    EXPECT_EQ(store()->get("deckCompanion"), (json{{"enabled", false}, {"token", token_}}));
    deck_hub_send_raw(*hub_, "live", "1");
    EXPECT_EQ(next_text(*ws), R"({"type":"live","payload":1})");
    // Presses still get through on a connection opened before the switch went off.
    ASSERT_TRUE(ws->send_text(press("p", 0)));
    ASSERT_TRUE(eventually([&] { return events_named("deck:companion_press").size() == 1; }));
    auto reload = get("/deck?token=" + token_);
    ASSERT_TRUE(reload);
    EXPECT_EQ(reload->status, 403u);
    EXPECT_EQ(reload->body, "deck companion is off");
    EXPECT_EQ(upgrade("/deck/ws?token=" + token_)->status, 403u);

    // Switched on again first, so that the refusals below can only come from the old token.
    EXPECT_EQ(invoke("deck_companion_set_enabled", R"({"enabled":true})"), "null");
    // The command answers with a JSON string, so it is parsed to remove the quotes.
    const std::string fresh = json::parse(invoke("deck_companion_regenerate_token")).get<std::string>();
    EXPECT_TRUE(std::regex_match(fresh, std::regex("[0-9a-f]{32}"))) << fresh;
    EXPECT_EQ(store()->get("deckCompanion"), (json{{"enabled", true}, {"token", fresh}}));
    EXPECT_EQ(upgrade("/deck/ws?token=" + token_)->status, 403u) << "the old token";
    EXPECT_EQ(get("/deck?token=" + token_)->status, 403u);
    EXPECT_EQ(get("/deck?token=" + fresh)->status, 200u);
    (void)ws->send_text(press("p", 1));
    // Sent after the change of token, so a connection that was still served would receive it and
    // fail the next check.
    deck_hub_send_raw(*hub_, "live", "2");
    EXPECT_TRUE(testing::ends_without_a_message(*ws)) << "the old token's device stayed open";
    // The one press is the earlier one for slot 0; the press for slot 1 must not have been added.
    EXPECT_EQ(events_named("deck:companion_press").size(), 1u) << "a press came through the old token";
    EXPECT_TRUE(open_device("device=other", fresh));
}

// Another make of client: Python's websockets library as the device.
TEST_F(DeckRoutesTest, APythonDeviceGetsItsSnapshotAndTheAnswerToItsPress) {
    // The script prints three fields of the snapshot, sends a ping and a press, and prints the
    // next message as it came. Both reads give up after 10 seconds, so a silent server makes the
    // script fail instead of hang.
    const char* script = R"PY(
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1]) as ws:
        snap = json.loads(await asyncio.wait_for(ws.recv(), 10))
        print(snap["type"], snap["payload"]["approved"], snap["payload"]["config"])
        await ws.send(json.dumps({"t": "ping"}))
        await ws.send(json.dumps({"t": "press", "pageId": "main", "slotIndex": 3}))
        print(await asyncio.wait_for(ws.recv(), 10))
asyncio.run(main())
)PY";
    // With `-c`, the argument after the script becomes `sys.argv[1]`, the address it connects to.
    auto r = testing::run_process(
        "/usr/bin/python3",
        {"-c", script, "ws://127.0.0.1:" + std::to_string(port_) + "/deck/ws?token=" + token_ + "&device=py&name=Py%20phone"},
        testing::EnvChange{});
    // Only the missing library is a reason to skip; another Python error fails the check that
    // follows.
    if (r.exit_code != 0 && r.err.find("No module named 'websockets'") != std::string::npos)
        GTEST_SKIP() << "python3-websockets is not installed";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Python prints JSON false and null as False and None. The line after them is the press's
    // answer, so the ping got none.
    EXPECT_EQ(r.out, "snapshot False None\n" + unapproved_reply("main", 3) + "\n");
    // The first list emitted already has the device, with `%20` decoded to a space.
    EXPECT_NE(events_named("deck:companion_devices").front().find(R"("name":"Py phone")"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return hub_->client_count.load() == 0; }));
}

}  // namespace
}  // namespace qivo::streaming::hub
