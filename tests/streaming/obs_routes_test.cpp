// The overlay routes and page sessions on the real local server, spoken to
// by a plain HTTP client, by hand and by the WebSocket connector.
#include "program/game_wiring.hpp"
#include "streaming/obs/obs_routes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "accounts_fixture.hpp"
#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "relay_fixture.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/obs/obs_commands.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "support/ws_end.hpp"
#include "support/chromium_pipe.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "web/asset_set.hpp"

namespace qivo::streaming::obs {
namespace {

using engine::eventually;
using nlohmann::json;

// Thirty-two lowercase hex digits. The hub is built with this token, so a target that carries any
// other spelling of it, even the same digits in capitals, must be refused.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
// The token the game sends in the body of its posts, under auth.token. It has nothing to do with
// the page token above, and a test that posts game state has to put it in the JSON itself.
constexpr const char* kGsiToken = "gsi-token";

// Runs the real server for each test, with an in-memory asset set, a hub and the game-state route.
// The sessions live on the server's threads, so tests poll the hub's counters with eventually()
// before they rely on a page having arrived, subscribed or left.
class ObsRoutesTest : public engine::AccountsFixture {
protected:
    // The order matters. The listener is bound first because GsiShared needs the port, and the
    // assets, the hub and the game state are registered before the server that serves them is
    // spawned. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        // Registered under the base type, while assets_ keeps the derived pointer. A test can
        // therefore still add files after the server has started, and the routes see them.
        app_.states().put(std::shared_ptr<web::AssetSet>(assets_));
        app_.states().put(hub_);
        // Port 0 lets the system pick a free port, so no fixed port can clash with another
        // process. The number picked is read back two lines below.
        auto fd = game::bind_gsi_listener(0, false);
        ASSERT_TRUE(fd) << fd.error();
        port_ = *game::local_port(*fd);
        gsi_ = std::make_shared<game::GsiShared>(kGsiToken, port_, false);
        app_.states().put(gsi_);
        program::wire_game(app_);
        ASSERT_TRUE(game::spawn_gsi_server(app_, gsi_, *fd, program::local_route_groups(app_, {hub_, nullptr, nullptr})));
    }

    std::optional<testing::HttpReply> get(const std::string& target) { return testing::http_request(port_, "GET", target); }
    // The answer to an upgrade request sent by hand.
    std::optional<testing::HttpReply> upgrade(const std::string& target) {
        return testing::ws_upgrade_reply(port_, target);
    }
    // The query is passed without its question mark and unchanged, so a test decides the order,
    // the repetition and the exact text of the parameters.
    std::optional<chat::WsConnection> open_page(const std::string& query) {
        return chat::ws_connect("ws://127.0.0.1:" + std::to_string(port_) + "/obs/ws?" + query);
    }
    // The next text frame (others skipped); empty on anything else.
    static std::string next_text(chat::WsConnection& ws) {
        // Pings and pongs can come between messages and are passed over. A close or an error gives
        // an empty string, which json::parse rejects by throwing, so a lost page fails the test
        // instead of leaving it in this loop.
        for (;;) {
            auto ev = ws.read();
            if (ev.kind == chat::WsEventKind::Text) return ev.data;
            if (ev.kind != chat::WsEventKind::Ping && ev.kind != chat::WsEventKind::Pong) return {};
        }
    }
    // The payloads of the events the shell has recorded so far under this name, oldest first. It
    // does not wait, so a caller that expects an event from another thread has to poll.
    std::vector<std::string> events_named(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& e : shell_.events())
            if (e.event == name) out.push_back(e.payload);
        return out;
    }
    // Polls until both counters have the wanted values in the same look. It returns false if that
    // never happens in time, so callers wrap it in EXPECT_TRUE.
    bool counters_are(std::uint64_t clients, std::uint64_t sources) {
        return eventually([&] { return hub_->client_count.load() == clients && hub_->source_count.load() == sources; });
    }

    std::shared_ptr<web::MemoryAssetSet> assets_ = std::make_shared<web::MemoryAssetSet>();
    // The snapshot carries flags of the hub: with these arguments the preview test expects
    // effectsOnObs to be false, whereas a snapshot built without a hub reports true.
    std::shared_ptr<ObsHub> hub_ = std::make_shared<ObsHub>(kToken, true, false, false);
    std::shared_ptr<game::GsiShared> gsi_;
    std::uint16_t port_ = 0;
};

TEST_F(ObsRoutesTest, PageIsGuardedByTheExactToken) {
    // The main page is there on purpose. With no obs.html in the set, the route must answer with
    // the built-in overlay page and not fall back to index.html, which the title check below tells
    // apart.
    assets_->add("index.html", "<main page>", "text/html; charset=utf-8");
    const std::string tok = kToken;
    struct Case {
        std::string target;
        unsigned status;
        std::string body;
    };
    // The comparison is exact: no case folding, and a decoded trailing space is not trimmed. A
    // repeated known parameter is a 400 even when both values are the right token, so neither the
    // first nor the last one silently wins.
    const Case cases[] = {
        {"/obs", 403, "invalid token"},
        {"/obs?token=", 403, "invalid token"},
        {"/obs?token=0123456789ABCDEF0123456789ABCDEF", 403, "invalid token"},
        {"/obs?token=" + tok + "%20", 403, "invalid token"},
        {"/obs?token=" + tok + "&token=" + tok, 400, "Failed to deserialize query string: duplicate field `token`"},
        {"/obs?token=" + tok + "&preview=1&preview=1", 400, "Failed to deserialize query string: duplicate field `preview`"},
    };
    for (const auto& c : cases) {
        auto r = get(c.target);
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(r->status, c.status) << c.target;
        EXPECT_EQ(r->body, c.body) << c.target;
    }
    // Parameters the route does not know are ignored, even when repeated, and the token may stand
    // anywhere in the query.
    for (const std::string& target : {"/obs?token=" + tok + "&preview=1", "/obs?foo=1&token=" + tok + "&foo=2"}) {
        auto r = get(target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200u) << target;
        EXPECT_NE(r->body.find("<title>Qivo OBS source</title>"), std::string::npos) << "not the main page: " << r->body;
        EXPECT_EQ(r->header("content-type"), "text/html; charset=utf-8");
        EXPECT_EQ(r->header("cache-control"), "no-store");
    }

    // The asset set is consulted on each request: once obs.html exists, the same address serves it
    // in place of the built-in page, without a restart.
    assets_->add("obs.html", "<the front end's overlay>", "text/html; charset=utf-8");
    auto own = get("/obs?token=" + tok);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200u);
    EXPECT_EQ(own->body, "<the front end's overlay>");
}

TEST_F(ObsRoutesTest, AssetsNeedNoTokenAndAMissingOneIsMissing) {
    assets_->add("index.html", "<main page>", "text/html; charset=utf-8");
    assets_->add("assets/x.js", "export {}", "text/javascript; charset=utf-8");
    // A content type with a line break in it cannot become a header value. The request below must
    // end in a 500, and the text after the break must not show up as a header of its own.
    assets_->add("assets/bad.bin", "x", "text/plain\r\nx-injected: 1");
    assets_->add("assets/dir/index.html", "<dir>", "text/html; charset=utf-8");

    auto js = get("/assets/x.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(js->status, 200u);
    EXPECT_EQ(js->body, "export {}");
    EXPECT_EQ(js->header("content-type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(js->header("cache-control"), "no-store");

    // A path that ends in a slash is answered with the index.html of that folder.
    auto dir = get("/assets/dir/");
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->body, "<dir>");

    // The root index.html is in the set, so a 404 for the two dotted paths shows that they do not
    // climb out of assets/. The bare folder is missing because no assets/index.html was added.
    for (const char* target : {"/assets/missing.js", "/assets/..%2Findex.html", "/assets/../index.html", "/assets/"}) {
        auto r = get(target);
        ASSERT_TRUE(r) << target;
        EXPECT_EQ(r->status, 404u) << target;
        EXPECT_EQ(r->body, "") << target;
    }

    auto bad = get("/assets/bad.bin");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 500u);
    EXPECT_EQ(bad->body, "failed to parse header value");
    EXPECT_EQ(bad->header("x-injected"), "");

    // Asked while index.html is in the set, then again once lens.html is added: only the second
    // may turn the answer to true.
    EXPECT_FALSE(has_lens_page_asset(app_)) << "the main page is no lens page";
    assets_->add("lens.html", "<lens>", "text/html; charset=utf-8");
    EXPECT_TRUE(has_lens_page_asset(app_));
}

TEST_F(ObsRoutesTest, SocketRouteRefusesBeforeAccepting) {
    const std::string tok = kToken;
    struct Case {
        std::string target;
        unsigned status;
        std::string body;
    };
    // These refusals come as plain HTTP answers before any upgrade. A wrong or absent token gets a
    // 403 with an empty body, unlike the page route's "invalid token", while a repeated known
    // parameter gets the same 400 text as there. The last case shows that repeated unknown
    // parameters still lead to the 101.
    const Case cases[] = {
        {"/obs/ws", 403, ""},
        {"/obs/ws?token=" + tok + "x", 403, ""},
        {"/obs/ws?token=" + tok + "&token=" + tok, 400, "Failed to deserialize query string: duplicate field `token`"},
        {"/obs/ws?token=" + tok + "&preview=1&preview=0", 400,
         "Failed to deserialize query string: duplicate field `preview`"},
        {"/obs/ws?foo=1&foo=2&token=" + tok, 101, ""},
    };
    for (const auto& c : cases) {
        auto r = upgrade(c.target);
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(r->status, c.status) << c.target;
        EXPECT_EQ(r->body, c.body) << c.target;
    }
    auto plain = get("/obs/ws");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 426u) << "a plain request is refused before its token is looked at";
}

TEST_F(ObsRoutesTest, PreviewCountsAsAClientOnlyAndTheFirstFrameIsTheSnapshot) {
    {
        auto ws = open_page(std::string("token=") + kToken + "&preview=1");
        ASSERT_TRUE(ws);
        auto first = json::parse(next_text(*ws));
        EXPECT_EQ(first["type"], "snapshot");
        // nlohmann::json keeps object keys sorted, so the expected list is alphabetical. It is the
        // complete set: a field added to the snapshot fails this comparison until it is listed
        // here too.
        std::vector<std::string> keys;
        for (auto it = first["payload"].begin(); it != first["payload"].end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"activity", "betState", "effectsOnObs", "effectsStatus", "giphyOnObs",
                                                  "gsiConnected", "gsiState", "hud", "lastRaffle", "leaderboardState",
                                                  "streamingConfig"}));
        EXPECT_EQ(first["payload"]["effectsOnObs"], false);
        // One client and no source: a preview is counted as connected but must not make the
        // program believe that OBS shows the page.
        EXPECT_TRUE(counters_are(1, 0));
        EXPECT_EQ(events_named("obs:client_count"), std::vector<std::string>{"1"});
        EXPECT_TRUE(events_named("obs:source_count").empty());
        ws->close();
    }
    EXPECT_TRUE(counters_are(0, 0));
    // The counter at zero does not prove that its event has been recorded yet, so the second
    // event, the "0" after the "1", is waited for separately.
    EXPECT_TRUE(eventually([&] { return events_named("obs:client_count").size() == 2; }));
    EXPECT_EQ(events_named("obs:client_count").back(), "0");
    EXPECT_TRUE(events_named("obs:source_count").empty());

    {
        // The value is "true" and not "1", so this page counts as a source as well. No source
        // event came before it, which is why the list below holds exactly one.
        auto ws = open_page(std::string("preview=true&token=") + kToken);
        ASSERT_TRUE(ws);
        EXPECT_EQ(json::parse(next_text(*ws))["type"], "snapshot");
        EXPECT_TRUE(counters_are(1, 1)) << "only \"1\" makes a preview";
        EXPECT_EQ(events_named("obs:source_count"), std::vector<std::string>{"1"});
        ws->close();
    }
    EXPECT_TRUE(counters_are(0, 0));
}

// An independent client: Python's websockets library.
TEST_F(ObsRoutesTest, AnotherClientGetsTheSnapshotThenTheBroadcasts) {
    // Prints the type of the first message and then the second message as raw text, so the
    // comparison below also covers its exact bytes. Each receive gives up after ten seconds, and a
    // failure leaves a non-zero exit code.
    const char* script = R"PY(
import asyncio, json, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1]) as ws:
        print(json.loads(await asyncio.wait_for(ws.recv(), 10))["type"])
        print(await asyncio.wait_for(ws.recv(), 10))
asyncio.run(main())
)PY";
    std::atomic<bool> done{false};
    // The test cannot tell when the script's session has subscribed, and a message sent before
    // that is lost. The broadcast is therefore repeated every 20 ms until the script has ended.
    std::thread sender([&] {
        while (!done.load()) {
            obs_hub_broadcast(*hub_, "hello", json(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto r = testing::run_process("/usr/bin/python3",
                                  {"-c", script, "ws://127.0.0.1:" + std::to_string(port_) + "/obs/ws?token=" + kToken},
                                  testing::EnvChange{});
    // The thread is stopped and joined before the first check that can leave the test. Destroying
    // a std::thread that is still joinable would terminate the whole test program.
    done = true;
    sender.join();
    if (r.exit_code != 0 && r.err.find("No module named 'websockets'") != std::string::npos)
        GTEST_SKIP() << "python3-websockets is not installed";
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The keys come out sorted, so payload stands before type although the broadcast names the
    // type first.
    EXPECT_EQ(r.out, "snapshot\n{\"payload\":1,\"type\":\"hello\"}\n");
    EXPECT_TRUE(counters_are(0, 0));
    EXPECT_EQ(events_named("obs:source_count"), (std::vector<std::string>{"1", "0"}));
}

TEST_F(ObsRoutesTest, ABroadcastDuringTheSnapshotIsMissedAndTheNextOneArrives) {
    auto other = hub_->channel.subscribe();  // keeps the channel open for the missed one
    std::optional<chat::WsConnection> ws;
    {
        // While this lock is held the session has been accepted and counted but cannot finish its
        // snapshot, and it subscribes only afterwards. That makes the gap certain instead of a
        // matter of timing. The block must end before the snapshot is read, or the read would wait
        // for a lock this thread holds.
        std::unique_lock hold(gsi_->state_mu);  // the snapshot waits here
        ws = open_page(std::string("token=") + kToken);
        ASSERT_TRUE(ws);
        ASSERT_TRUE(eventually([&] { return hub_->client_count.load() == 1; }));
        obs_hub_broadcast(*hub_, "missed", json(1));
    }
    EXPECT_EQ(json::parse(next_text(*ws))["type"], "snapshot");
    // Two subscribers are the one held by this test and the page. Only from here on is a broadcast
    // sure to reach the page.
    ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == 2; }));
    obs_hub_broadcast(*hub_, "next", json(2));
    // The very next text has to be "next". Had the earlier broadcast been queued for the page, it
    // would come first and fail this.
    EXPECT_EQ(next_text(*ws), R"({"payload":2,"type":"next"})");
}

TEST_F(ObsRoutesTest, AGamePostReachesThePageAsTheEventsText) {
    auto ws = open_page(std::string("token=") + kToken);
    ASSERT_TRUE(ws);
    auto snapshot = json::parse(next_text(*ws));
    EXPECT_EQ(snapshot["payload"]["gsiState"], json::object());
    EXPECT_EQ(snapshot["payload"]["gsiConnected"], false);
    // The snapshot in hand does not mean the session is subscribed yet. Posting before that could
    // lose the event this test waits for.
    ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == 1; }));

    const json post = {{"auth", {{"token", kGsiToken}}}, {"map", {{"name", "de_nuke"}, {"phase", "live"}}}};
    auto r = testing::http_request(port_, "POST", "/", post.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200u);
    auto state_events = events_named("gsi:state");
    ASSERT_EQ(state_events.size(), 1u);
    std::string text;
    while ((text = next_text(*ws)).find(R"("type":"gsi_state")") == std::string::npos) ASSERT_FALSE(text.empty());
    // Compared as text and not as parsed JSON: the page gets the payload of the window's gsi:state
    // event byte for byte, wrapped in the message envelope.
    EXPECT_EQ(text, R"({"payload":)" + state_events[0] + R"(,"type":"gsi_state"})");
}

// The sessions a send wakes are handed to their strands in batches: every
// page still gets every message, each sender's in its order, also while two
// senders' batches overlap.
TEST_F(ObsRoutesTest, EveryPageGetsEveryBroadcastInOrder) {
    constexpr int kPages = 12;
    constexpr int kEach = 100;
    std::vector<chat::WsConnection> pages;
    for (int i = 0; i < kPages; ++i) {
        auto ws = open_page(std::string("token=") + kToken);
        ASSERT_TRUE(ws);
        ASSERT_EQ(json::parse(next_text(*ws))["type"], "snapshot");
        pages.push_back(std::move(*ws));
    }
    // All the pages must be subscribed before the first send, otherwise a late one would miss the
    // lowest numbers and fail the count below.
    ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == kPages; }));
    auto send = [&](const char* type) {
        for (int i = 0; i < kEach; ++i) obs_hub_broadcast(*hub_, type, json(i));
    };
    std::thread a(send, "a"), b(send, "b");
    a.join();
    b.join();
    for (int p = 0; p < kPages; ++p) {
        // The next number expected for each type, starting at 0 when a type is first seen. The two
        // senders may interleave freely: a0, b0, a1 passes, whereas a1 before a0, a gap or a
        // repeat fails at once.
        std::map<std::string, int> next;
        // Each page reads exactly 200 messages, 100 from each sender, and the final map confirms
        // that split.
        for (int n = 0; n < 2 * kEach; ++n) {
            auto msg = json::parse(next_text(pages[p]));
            const std::string type = msg["type"];
            ASSERT_EQ(msg["payload"], next[type]) << "page " << p << " type " << type;
            ++next[type];
        }
        EXPECT_EQ(next, (std::map<std::string, int>{{"a", kEach}, {"b", kEach}})) << "page " << p;
    }
}

TEST_F(ObsRoutesTest, APageThatFallsTooFarBehindGetsACloseWithoutStatus) {
    auto ws = open_page(std::string("token=") + kToken);
    ASSERT_TRUE(ws);
    EXPECT_EQ(json::parse(next_text(*ws))["type"], "snapshot");
    ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == 1; }));

    // More than the loopback socket buffers hold and a channel's worth on top.
    const std::string big = json(std::string(64 * 1024, 'x')).dump();
    // About 62 MiB in all, sent while the test reads nothing, so the session's writes stall and
    // its place in the channel falls behind.
    for (int i = 0; i < 1000; ++i) obs_hub_broadcast_text(*hub_, "big", big);

    std::size_t texts = 0;
    std::optional<chat::WsEvent> last;
    // Reads what had already been written until something other than text arrives. That must be
    // the close frame, so the page is told of its end and not just cut off.
    for (;;) {
        auto ev = ws->read();
        if (ev.kind == chat::WsEventKind::Text) {
            ++texts;
            continue;
        }
        last = ev;
        break;
    }
    // Some messages got through before the page fell behind, but not the full thousand.
    EXPECT_GT(texts, 0u);
    EXPECT_LT(texts, 1000u);
    ASSERT_EQ(last->kind, chat::WsEventKind::Close) << last->data;
    // The close frame carries no status code, and the client reports that as an absent value, not
    // as a number.
    EXPECT_FALSE(last->close_code.has_value());
    EXPECT_TRUE(counters_are(0, 0));
}

TEST_F(ObsRoutesTest, APageThatNeverReadsIsEndedAtTheWriteBound) {
    // Shortened so that the test need not sit out the normal bound, and set before the page opens
    // so that its session runs with it from the start.
    hub_->write_bound = std::chrono::milliseconds(300);
    auto ws = open_page(std::string("token=") + kToken);
    ASSERT_TRUE(ws);
    ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == 1; }));
    // Far more than the socket buffers hold, and fewer than a lag.
    const std::string big = json(std::string(512 * 1024, 'y')).dump();
    for (int i = 0; i < 100; ++i) obs_hub_broadcast_text(*hub_, "big", big);
    // The client neither reads nor closes, and ws is still alive here, so the counters can only
    // fall because the server ended the session itself. Its subscription has to be gone as well.
    EXPECT_TRUE(counters_are(0, 0));
    EXPECT_EQ(hub_->channel.subscriber_count(), 0u);
}

// Page sockets are bounded: the 65th is refused until one ends. A page that
// sends a message over 64 KiB (the hub needs none) loses its socket.
TEST_F(ObsRoutesTest, SocketsAreBoundedAndAnOversizedPageMessageClosesItsSocket) {
    std::vector<chat::WsConnection> open;
    // Preview pages take up places too: the limit is on sockets, whatever kind of page opened
    // them.
    for (std::size_t i = 0; i < kObsMaxSessions; ++i) {
        auto ws = open_page(std::string("token=") + kToken + "&preview=1");
        ASSERT_TRUE(ws) << i;
        open.push_back(std::move(*ws));
    }
    ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == kObsMaxSessions; }));
    // Sent by hand because the status is what counts here. The token is right, so the 503 comes
    // from the limit alone, and the refused request must not change the client count.
    auto refused = upgrade(std::string("/obs/ws?token=") + kToken);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503u);
    EXPECT_EQ(refused->body, "");
    EXPECT_EQ(hub_->client_count.load(), kObsMaxSessions);

    // This page has not read anything yet, so its snapshot is still the first message waiting.
    auto& page = open.back();
    EXPECT_EQ(json::parse(next_text(page))["type"], "snapshot");
    ASSERT_TRUE(page.send_text(std::string(kObsPageMessageMax, ' ')));  // at the bound: read and dropped
    // Its arrival proves that the session outlived a message of exactly the permitted size.
    obs_hub_broadcast_text(*hub_, "still", "1");
    EXPECT_EQ(json::parse(next_text(page))["type"], "still");
    ASSERT_TRUE(page.send_text(std::string(65 * 1024, ' ')));
    chat::WsEvent ev;
    // Discards any text still on its way and stops at the first other event, which is the end of
    // the socket.
    do ev = page.read();
    while (ev.kind == chat::WsEventKind::Text);
    EXPECT_TRUE(eventually([&] { return hub_->client_count.load() == kObsMaxSessions - 1; }));
    // The place is given back through a counter of its own. Both are waited for before the late
    // page is opened, since it would be refused while the limit is still reached.
    EXPECT_TRUE(eventually([&] { return hub_->sockets.load() == kObsMaxSessions - 1; }));
    auto late = open_page(std::string("token=") + kToken);
    ASSERT_TRUE(late);
    EXPECT_EQ(json::parse(next_text(*late))["type"], "snapshot");
}

// A new token ends the pages opened with the old one (they get nothing
// more) and refuses it; the new one opens a page that gets the broadcasts.
TEST_F(ObsRoutesTest, ANewTokenEndsOpenPagesAndRefusesTheOldOne) {
    auto ws = open_page(std::string("token=") + kToken);
    ASSERT_TRUE(ws);
    EXPECT_EQ(json::parse(next_text(*ws))["type"], "snapshot");
    // The page must be subscribed before the token changes. Otherwise the silence checked below
    // could merely mean that it had not joined yet.
    ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == 1; }));
    auto fresh = obs_regenerate_token(app_);
    ASSERT_TRUE(fresh) << fresh.error();
    obs_hub_broadcast(*hub_, "after", json(true));
    EXPECT_TRUE(testing::ends_without_a_message(*ws)) << "the old token's page stayed open";
    EXPECT_EQ(get(std::string("/obs?token=") + kToken)->status, 403u);
    EXPECT_EQ(get("/obs?token=" + *fresh)->status, 200u);
    EXPECT_EQ(upgrade(std::string("/obs/ws?token=") + kToken)->status, 403u);
    auto renewed = open_page("token=" + *fresh);
    ASSERT_TRUE(renewed);
    EXPECT_EQ(json::parse(next_text(*renewed))["type"], "snapshot");
    // Exactly one subscriber again: the renewed page is in and the old session no longer holds a
    // place in the channel.
    ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == 1; }));
    obs_hub_broadcast(*hub_, "still", json(true));
    EXPECT_EQ(next_text(*renewed), R"({"payload":true,"type":"still"})");
}

TEST_F(ObsRoutesTest, NoSecretReachesTheSnapshot) {
    // Each place that holds a secret gets a value with the same SECRET-MARK prefix, so a single
    // search of the snapshot covers them all.
    put(json{{"twitchStreamer", {{"accessToken", "SECRET-MARK-1"}, {"refreshToken", "SECRET-MARK-2"}}},
             {"discordWebhook", "https://discord.test/SECRET-MARK-3"}});
    config::StreamingConfig cfg;
    cfg.giphy.api_key = "SECRET-MARK-GIF";
    {
        // The configuration is put straight into the cache under its lock, and the block releases
        // that lock before the snapshot is built.
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    const std::string text = build_obs_snapshot(app_).dump();
    EXPECT_EQ(text.find("SECRET-MARK"), std::string::npos) << text.substr(0, 400);
    // Confirms that the configuration really is part of the snapshot. Without it, the search above
    // would also pass on a snapshot that left the configuration out.
    EXPECT_NE(text.find(R"("streamingConfig":{)"), std::string::npos);
}

TEST_F(ObsRoutesTest, BuiltInPageConnectsAndShowsChatNamesAsText) {
    // No obs.html has been added in this test, so the address serves the built-in page.
    testing::ChromiumPage page("http://127.0.0.1:" + std::to_string(port_) + "/obs?token=" + kToken);
    if (!page.ok()) GTEST_SKIP() << "headless chromium cannot start: " << page.error();
    EXPECT_EQ(page.wait_for("document.getElementById('status').textContent", "Qivo OBS source — connected ✓"),
              "Qivo OBS source — connected ✓");
    ASSERT_TRUE(eventually([&] { return hub_->channel.subscriber_count() == 1; }));
    EXPECT_EQ(hub_->source_count.load(), 1u) << "the built-in page never asks for a preview";

    obs_hub_broadcast(*hub_, "activity", json{{"user", "<img src=x onerror=window.__pwned=1>"}});
    // The wait for the text comes first: counting images before the entry is in the log would find
    // none and prove nothing.
    EXPECT_EQ(page.wait_for("document.getElementById('log').textContent.includes('<img src=x onerror')", true), true);
    EXPECT_EQ(page.evaluate("document.querySelectorAll('#log img').length"), json(0));
    EXPECT_EQ(page.evaluate("typeof window.__pwned"), json("undefined"));
    // Takes the word after the first "] " of the log's first entry, so "[time] activity {...}"
    // would give "activity".
    EXPECT_EQ(page.evaluate("document.getElementById('log').firstChild.textContent.split('] ')[1].split(' ')[0]"),
              json("activity"));
}

// Uses no fixture: the program has a shell, an empty context and a clock, but no hub, game state
// or streaming state. The snapshot must still be built, with an empty list for the activity, an
// empty object for the game state and both overlay switches on.
TEST(ObsSnapshot, WithoutStreamingStateFiveNullsAndNoActivity) {
    platform::HeadlessShell shell;
    ManualClock clock;
    app::App app(shell, web::AppContext{}, clock);
    auto snap = build_obs_snapshot(app);
    for (const char* key : {"effectsStatus", "lastRaffle", "streamingConfig", "betState", "leaderboardState"})
        EXPECT_EQ(snap[key], nullptr) << key;
    EXPECT_EQ(snap["activity"], json::array());
    EXPECT_EQ(snap["giphyOnObs"], true);
    EXPECT_EQ(snap["effectsOnObs"], true);
    EXPECT_EQ(snap["gsiState"], json::object());
    app.shutdown();
}

}  // namespace
}  // namespace qivo::streaming::obs
