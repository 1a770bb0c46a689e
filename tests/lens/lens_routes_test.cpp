// The lens routes and the lens socket end to end: the real local server on
// 127.0.0.1, pages and viewers as WebSocket clients.
#include "lens/lens_socket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "app/remote_config.hpp"
#include "core/base64.hpp"
#include "core/digest.hpp"
#include "lens/lens_bridge.hpp"
#include "lens/lens_fire.hpp"
#include "lens/lens_hub.hpp"
#include "lens_route_server.hpp"
#include "lens/lens_status.hpp"
#include "core/jpeg.hpp"
#include "core/text.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/latency_probe.hpp"
#include "streaming/obs/obs_lan.hpp"
#include "streaming/obs/obs_routes.hpp"
#include "support/ws_end.hpp"
#include "support/chromium_pipe.hpp"
#include "lens/vcam.hpp"
#include "lens/vcam_engine.hpp"
#include "lens/vcam_driver.hpp"
#include "core/unicode.hpp"
#include "frame_receiver.hpp"
#include "platform/com_registry.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "support/http_client.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/asset_set.hpp"
#include "support/build_paths.hpp"

namespace qivo::lens {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using streaming::chat::WsConnection;
using streaming::chat::WsEventKind;

// Polls the condition on the calling thread, about every 5 ms, for up to 10 seconds. The server
// works on a thread of its own, so a count or an event may follow a socket call by a moment and a
// single look could come too early. The condition is tested before the deadline, so one that holds
// at the last poll still counts. It may run many times and must bear that.
bool socket_settles(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Feeds query strings through the same two steps, reading the query and then deriving the page's
// parameters from it and the peer's address, without a server or a socket.
TEST(LensPageParams, RoleAndFlagsFollowQueryAndPeer) {
    struct Case {
        std::string peer;
        std::string query;
        std::string role;
        // `preview_like` is expected for the roles "preview" and "popout" alike; `remote` depends
        // on the peer's address alone.
        bool preview_like, camera, relay, remote;
    };
    const Case cases[] = {
        {"127.9.9.9", "vcam=1", "vcam", false, true, false, false},
        {"::1", "vcam=1", "vcam", false, true, false, false},
        {"::ffff:127.0.0.1", "vcam=1", "obs", false, false, false, true},
        {"192.168.1.20", "vcam=1", "obs", false, false, false, true},
        {"192.168.1.20", "relay=1", "obs", false, false, false, true},
        {"127.0.0.1", "vcam=1&relay=1", "vcam", false, true, false, false},
        {"127.0.0.1", "relay=1", "relay", false, false, true, false},
        {"192.168.1.20", "preview=1", "preview", true, false, false, false},
        {"127.0.0.1", "preview=1&popout=1", "popout", true, false, false, false},
        {"127.0.0.1", "vcam=true", "obs", false, false, false, false},
        {"127.0.0.1", "", "obs", false, false, false, false},
    };
    for (const auto& c : cases) {
        auto q = read_lens_ws_query("/lens/ws?" + c.query);
        ASSERT_TRUE(q) << c.query;
        auto p = lens_page_params(*q, c.peer);
        EXPECT_EQ(p.role, c.role) << c.peer;
        EXPECT_EQ(p.preview_like, c.preview_like) << c.peer << " " << c.role;
        EXPECT_EQ(p.camera_source, c.camera) << c.peer << " " << c.role;
        EXPECT_EQ(p.relay_source, c.relay) << c.peer << " " << c.role;
        EXPECT_EQ(p.remote, c.remote) << c.peer << " " << c.role;
    }
    const std::string id64(64, 'a');
    // Answers "unread" when the query itself cannot be read, so that such a failure is not
    // mistaken for an id that was dropped and left empty.
    auto page_id = [](const std::string& query) {
        auto q = read_lens_ws_query("/lens/ws?" + query);
        return q ? lens_page_params(*q, "127.0.0.1").page_id : std::string("unread");
    };
    // 64 characters is the longest id kept. One of 65 is dropped as a whole, not cut to 64: two
    // long ids with the same beginning would otherwise become the same page.
    EXPECT_EQ(page_id("page=" + id64), id64);
    EXPECT_EQ(page_id("page=" + id64 + "b"), "");
    EXPECT_EQ(page_id("page="), "");
}

// The 45 raw labels hold 42 different ones after trimming: "Cam A", "Cam 0" to "Cam 39" and the
// long one. The list stops at 32, so it ends with "Cam 30" and the long label has no place in it.
// First come, first kept: the order of the input decides what survives.
TEST(LensCameraLabels, TrimmedUniqueCutAndBounded) {
    std::vector<std::string> labels = {" Cam A ", "Cam A", "", "   "};
    for (int i = 0; i < 40; ++i) labels.push_back("Cam " + std::to_string(i));
    labels.push_back(std::string(130, 'x'));
    auto out = normalize_camera_labels(labels);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[0], "Cam A");
    EXPECT_EQ(out[1], "Cam 0");
    // 128 scalar values, not bytes.
    std::string long_label;
    // Each letter here takes two bytes in UTF-8. 130 of them are 260 bytes; cut to 128 letters
    // they are 256. A cut at 128 bytes would leave 64 letters, and a cut at an odd byte would
    // split one.
    for (int i = 0; i < 130; ++i) long_label += "\xC3\xA9";
    auto cut = normalize_camera_labels({long_label});
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].size(), 256u);
}

// The fixture for the socket tests: one app, one hub with the token "tok" and one real server, all
// in this process, so a test can act as a page over the socket and read the hub's state directly.
// What the app tells its window is read back from the headless shell's events. The order of the
// fields matters: the later ones are built from the earlier ones and destroyed before them.
class LensSocket : public ::testing::Test {
protected:
    // The shared states are put in place before the server starts, as its thread may ask for the
    // router and serve a request from then on.
    LensSocket() {
        // Converted to the base type first, so that the set is registered as a `web::AssetSet` and
        // not under the type of this test's in-memory one.
        app_.states().put(std::shared_ptr<web::AssetSet>(assets_));
        app_.states().put(vcam_);
        app_.states().put(hub_);
        app_.states().put(lan_);
        app_.states().put(streaming::engine::streaming_state_new());
        // The builder runs on the server's thread, whenever the loop asks for a router, and holds
        // `this`. The server must therefore be gone before the fixture's fields are.
        server_.emplace(app_, hub_, &clock_, [this] {
            auto router = lens_routes(app_, hub_);
            // The front-end files, as the program's own server serves them.
            router.add(game::Route{"GET", "/assets/*path",
                                   [this](game::HttpRequest& req) {
                                       // The wildcard holds what follows "/assets/", so the prefix
                                       // is put back before the look-up. A file that is not in the
                                       // set is a 404, which one of the browser tests relies on to
                                       // make a library fail to load.
                                       auto a = streaming::obs::serve_embedded_asset(app_, "/assets/" + req.wildcard);
                                       return a ? std::move(*a) : game::HttpResponse::empty(404);
                                   },
                                   nullptr});
            return router;
        });
        port_ = server_->port();
    }
    ~LensSocket() override {
        // Ends and joins the server's thread first, so that no request is still using the app
        // while it shuts down.
        server_.reset();
        app_.shutdown();
    }

    std::optional<testing::HttpReply> get(const std::string& target, const std::string& method = "GET") {
        return testing::http_request(port_, method, target);
    }
    // Gives the HTTP answer to an upgrade request, for the tests of refusals: `open` returns no
    // more than an empty result when the server says no, without the status.
    std::optional<testing::HttpReply> upgrade(const std::string& target) {
        return testing::ws_upgrade_reply(port_, target);
    }
    // The query is appended to the token's, so it has to begin with "&" unless it is empty. The
    // token is fixed: once a test renews it, this no longer connects.
    std::optional<WsConnection> open(const std::string& query) {
        return streaming::chat::ws_connect("ws://127.0.0.1:" + std::to_string(port_) + "/lens/ws?token=tok" + query);
    }
    // A page with its snapshot read.
    WsConnection open_page(const std::string& query) {
        // Taking the snapshot off the socket here means that the next text a test reads is an
        // answer to what the test itself did.
        auto ws = open(query);
        EXPECT_TRUE(ws);
        auto first = next_text(*ws);
        EXPECT_EQ(json::parse(first, nullptr, false).value("type", ""), "snapshot") << first;
        return std::move(*ws);
    }
    // Waits for the next text and passes over pings and pongs. An empty string stands for anything
    // else: a close, a failure, a read that timed out or a binary message.
    static std::string next_text(WsConnection& ws) {
        for (;;) {
            auto ev = ws.read();
            if (ev.kind == WsEventKind::Text) return ev.data;
            if (ev.kind != WsEventKind::Ping && ev.kind != WsEventKind::Pong) return {};
        }
    }
    // Copies the payloads out in the order the shell lists them, so the last element is the newest
    // one when a test looks at `back()`.
    std::vector<std::string> events_named(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& e : shell_.events())
            if (e.event == name) out.push_back(e.payload);
        return out;
    }
    // Compares the payload as text, so the order of its keys and the lack of spaces matter. Events
    // since the start of the test are searched, not just new ones: a payload that was already sent
    // once is found at once and shows nothing about a later step.
    bool saw(std::string_view name, std::string_view payload) {
        return socket_settles([&] {
            for (const auto& p : events_named(name))
                if (p == payload) return true;
            return false;
        });
    }
    // Counts the entries of the page list. Popouts are among them although the client and preview
    // counts leave them out; viewers are not.
    bool page_count_is(std::size_t n) {
        return socket_settles([&] { return list_lens_pages(*hub_).size() == n; });
    }

    // First of the fields: the next one points the data folder at it before the app is built, so
    // what a test saves lands in a folder of its own, and the folder outlives the app.
    testing::TempDir tmp_;
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").c_str()};
    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}};
    std::shared_ptr<web::MemoryAssetSet> assets_ = std::make_shared<web::MemoryAssetSet>();
    std::shared_ptr<VcamEngine> vcam_ = std::make_shared<VcamEngine>();
    // Stands still until a test moves it. The hub and the server loop share it, so it is declared
    // before `hub_`, which is given it when built.
    ManualClock clock_;
    std::shared_ptr<LensHub> hub_ = new_lens_hub("tok", false, clock_);
    std::uint16_t port_ = 0;
    // Optional, so that it can start at the end of the constructor and stop at the start of the
    // destructor, whatever its place among the fields.
    std::optional<LensRouteServer> server_;
    // This PC's LAN address as the route look-up finds it; none when empty.
    std::shared_ptr<std::string> lan_ip_ = std::make_shared<std::string>("192.168.1.20");
    // The look-up shares the string with `lan_ip_` through its own pointer. A test that changes
    // the string changes the answer of the next look-up, without registering a new route.
    std::shared_ptr<streaming::obs::LanRoute> lan_ = std::make_shared<streaming::obs::LanRoute>(
        streaming::obs::LanRoute{[ip = lan_ip_](std::string_view, std::uint16_t) -> std::optional<std::string> {
            if (ip->empty()) return std::nullopt;
            return *ip;
        }});
};

// Runs from the refusal to the built-in pages and then to a page of the test's own, all against
// the same running server.
TEST_F(LensSocket, PageRoutesCheckTheTokenAndFallBackToBuiltInPages) {
    auto refused = get("/lens");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403u);
    EXPECT_EQ(refused->body, "invalid token");
    EXPECT_EQ(refused->header("content-type"), "text/plain; charset=utf-8");
    for (const char* target : {"/lens?token=tok", "/lens/view?token=tok"}) {
        auto page = get(target);
        ASSERT_TRUE(page) << target;
        EXPECT_EQ(page->status, 200u) << target;
        EXPECT_EQ(page->header("content-type"), "text/html; charset=utf-8") << target;
        EXPECT_EQ(page->header("cache-control"), "no-store") << target;
    }
    EXPECT_NE(get("/lens?token=tok")->body.find("<title>Qivo Lens Cam</title>"), std::string::npos);
    EXPECT_NE(get("/lens/view?token=tok")->body.find("<title>Qivo Lens (remote)</title>"), std::string::npos);
    EXPECT_EQ(get("/lens/view?token=nope")->status, 403u);

    // Added while the server runs: the page is looked up at each request, so the next one gets
    // this file in place of the built-in page, with the content type it was added with.
    assets_->add("lens.html", "<own lens page>", "text/html");
    auto own = get("/lens?token=tok");
    EXPECT_EQ(own->body, "<own lens page>");
    EXPECT_EQ(own->header("content-type"), "text/html");

    EXPECT_EQ(get("/lens?token=tok", "POST")->status, 405u);
    auto idle = get("/lens/idle");
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->status, 200u);
    // The exact length and the title pin the idle page together. A change to its text has to
    // change this number too.
    EXPECT_EQ(idle->body.size(), 151u);
    EXPECT_NE(idle->body.find("<title>Qivo VirtualCam (idle)</title>"), std::string::npos);
    EXPECT_EQ(idle->header("cache-control"), "no-store");
}

TEST_F(LensSocket, UpgradeRefusalsComeBeforeAnySession) {
    auto wrong = upgrade("/lens/ws?token=nope");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403u);
    EXPECT_EQ(wrong->body, "");
    // A key given twice is refused as a bad request even when both values agree, and although the
    // token is right.
    auto twice = upgrade("/lens/ws?token=tok&vcam=1&vcam=1");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->status, 400u);
    // A plain GET is told to upgrade whether its token is right or wrong: the check for the
    // upgrade comes before the one for the token. The statuses are therefore 426, then 403 or 400.
    for (const char* target : {"/lens/ws?token=tok", "/lens/ws?token=nope"}) {
        auto plain = get(target);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->status, 426u) << target;
    }
    // The refusals above left no trace in the hub: nothing was counted or listed for them.
    EXPECT_EQ(hub_->clients.load(), 0u);
    EXPECT_TRUE(list_lens_pages(*hub_).empty());
}

TEST_F(LensSocket, SnapshotComesFirstAndWhatIsPushedWhileItIsBuiltFollows) {
    // The catalogue's own lock is what the test uses to stop the session between two steps. A
    // snapshot contains the catalogue, so the session cannot finish one while this thread holds
    // the lock.
    auto& catalog = app_.states().get<streaming::engine::StreamingState>()->lens_catalog.entries;
    // The snapshot waits on the catalogue while a configuration is pushed.
    std::unique_lock held(catalog.mu);
    catalog.value = {{"L1", "G", "One", "", ""}};
    // Connects on another thread, so that this one stays free to push and to let go of the lock
    // even if the connection takes until then.
    auto opened = std::async(std::launch::async, [&] { return open(""); });
    // The page is subscribed while its snapshot still waits. This order is what the test is about:
    // a session that subscribed after building the snapshot would lose a configuration pushed in
    // between. Pushing before this point would test nothing.
    ASSERT_TRUE(socket_settles([&] { return hub_->page_channel.subscriber_count() == 1; }));
    push_lens_config(*hub_, LensesConfig{}, std::nullopt);
    held.unlock();
    auto ws = opened.get();
    ASSERT_TRUE(ws);

    auto snap = json::parse(next_text(*ws));
    EXPECT_EQ(snap["type"], "snapshot");
    std::vector<std::string> keys;
    for (auto& [k, v] : snap["payload"].items()) keys.push_back(k);
    // The JSON library sorts the keys when it parses, so this checks which keys are there and not
    // the order in which they were sent.
    EXPECT_EQ(keys, (std::vector<std::string>{"cameraKitToken", "catalog", "conf", "consent", "paused"}));
    EXPECT_EQ(snap["payload"]["catalog"][0]["id"], "L1");
    EXPECT_TRUE(snap["payload"]["consent"].is_null());
    EXPECT_EQ(json::parse(next_text(*ws))["type"], "config");

    EXPECT_TRUE(saw("lens:clients", R"({"clients":1,"previews":0,"remoteClients":0})"));
    auto pages = list_lens_pages(*hub_);
    // This page gave no id in its query, so the hub made one of 32 characters. It is read from the
    // list to build the event's expected text.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(saw("lens:pages", R"([{"id":")" + pages[0].id +
                                      R"(","role":"obs","isRemote":false,"cameras":[],"status":null}])"));
    EXPECT_EQ(pages[0].id.size(), 32u);
}

TEST_F(LensSocket, AManualFireGoesToThePageAndItsAnswerIsReported) {
    seed_one_manual_lens(*app_.states().get<streaming::engine::StreamingState>());
    auto page = open_page("&page=cam");
    // Waits until the hub counts the page before firing; that the snapshot arrived does not yet
    // show it.
    ASSERT_TRUE(socket_settles([&] { return hub_->clients.load() == 1; }));
    streaming_lenses_fire_manual(app_, "m", "req");
    const json apply = json::parse(next_text(page));
    ASSERT_EQ(apply["type"], "apply") << apply.dump();
    EXPECT_EQ(apply["payload"]["lensId"], "L1");
    // The nonce goes back as it came: it ties the answer to the fire that waits for it. The event
    // then carries the "req" given to the fire call, which the page itself does not have to
    // repeat.
    const json answer = {{"t", "applied"},
                         {"payload", {{"nonce", apply["payload"]["nonce"]}, {"ok", true}, {"error", nullptr}}}};
    ASSERT_TRUE(page.send_text(answer.dump()));
    EXPECT_TRUE(saw("lens:fire_result", R"({"source":"manual","ok":true,"error":null,"requestId":"req"})"));
}

TEST_F(LensSocket, PopoutIsListedButNotCounted) {
    {
        // Lives in a block of its own, so that the socket closes at the end of it and the second
        // half sees the page leave.
        auto popout = open_page("&popout=1&page=pop");
        ASSERT_TRUE(page_count_is(1));
        EXPECT_EQ(list_lens_pages(*hub_)[0].role, "popout");
        EXPECT_EQ(hub_->clients.load() + hub_->previews.load(), 0u);
    }
    ASSERT_TRUE(page_count_is(0));
    // Two events: the opening and the leaving of a popout are each announced, although the numbers
    // in them stay at zero.
    EXPECT_TRUE(socket_settles([&] { return events_named("lens:clients").size() == 2; }));
    EXPECT_EQ(hub_->clients.load() + hub_->previews.load(), 0u);
}

// Follows one preview through the time with an OBS page beside it and the time after. While the
// other page is there the preview's status stays in its own list entry; afterwards it speaks for
// the hub.
TEST_F(LensSocket, PreviewStatusWaitsForTheLastCountedPageAndPendingAppliesFailWhenItLeaves) {
    auto preview = open_page("&preview=1&page=pv");
    // Stands for an apply that was sent and not yet answered. Nobody replies to "n1" in this test,
    // so its result can come from the page's leaving alone.
    auto acked = register_pending_apply(*hub_, "n1", false);
    {
        auto obs = open_page("&page=obs");
        ASSERT_TRUE(socket_settles([&] { return hub_->clients.load() == 1; }));
        ASSERT_TRUE(preview.send_text(R"({"t":"status","payload":{"state":"ready","cameraOk":true}})"));
        // The preview is the second entry although it was opened first. Seeing its status in the
        // list means that the hub has handled the message, so the check for no event that follows
        // does not come too early.
        ASSERT_TRUE(socket_settles([&] {
            auto pages = list_lens_pages(*hub_);
            return pages.size() == 2 && pages[1].status && pages[1].status->state == "ready";
        }));
        EXPECT_TRUE(events_named("lens:status").empty());
    }
    // The OBS page has left with its block. The hub's status is reset to null and the waiting
    // apply is answered with a failure, so that whoever waits for it need not sit out a timeout.
    EXPECT_TRUE(saw("lens:status", "null"));
    std::optional<ApplyAck> ack;
    ASSERT_EQ(acked.wait(5s, ack), ApplyAckChannel::Outcome::value);
    EXPECT_FALSE(ack->ok);
    EXPECT_EQ(ack->error, "lens page disconnected");

    // With no counted page left, the preview's status is the hub's.
    ASSERT_TRUE(preview.send_text(R"({"t":"status","payload":{"state":"live"}})"));
    EXPECT_TRUE(socket_settles([&] { return lens_last_status(*hub_) && lens_last_status(*hub_)->state == "live"; }));
}

TEST_F(LensSocket, PageMessagesUpdateTheHubAndInvalidOnesAreDropped) {
    auto page = open_page("&relay=1&page=rl");
    // One message for each way to be wrong: no JSON at all, a status without a payload, an unknown
    // type, and a field of the wrong kind. None may end the socket, as the rest of the test goes
    // on using it.
    for (const char* bad : {"not json", R"({"t":"status"})", R"({"t":"nope","payload":{}})",
                            R"({"t":"status","payload":{"cameraOk":1}})"}) {
        ASSERT_TRUE(page.send_text(bad));
    }
    // Cameras: trimmed, once, 32 in all; the same list again is no event.
    json labels = json::array({" Cam A ", "Cam A", ""});
    // With the three above that makes 43 raw labels. After trimming and removing doubles the first
    // 32 are "Cam A" and "Cam 0" to "Cam 30", so "Cam 30" is the last one the announcement can
    // name.
    for (int i = 0; i < 40; ++i) labels.push_back("Cam " + std::to_string(i));
    const std::string cameras = json{{"t", "cameras"}, {"payload", {{"labels", labels}}}}.dump();
    ASSERT_TRUE(page.send_text(cameras));
    ASSERT_TRUE(socket_settles([&] {
        auto pages = list_lens_pages(*hub_);
        return pages.size() == 1 && pages[0].cameras.size() == 32;
    }));
    EXPECT_EQ(list_lens_pages(*hub_)[0].cameras[0], "Cam A");
    // The hub announces the list just after it holds it.
    ASSERT_TRUE(socket_settles([&] {
        auto announced = events_named("lens:pages");
        return !announced.empty() && announced.back().find("Cam 30") != std::string::npos;
    }));
    // Counted only after the announcement has been seen. Taken earlier, the first list's own event
    // could arrive later and look like one caused by the repeat.
    const auto page_events = events_named("lens:pages").size();
    ASSERT_TRUE(page.send_text(cameras));

    // Consent: only a later one replaces the stored one.
    set_lens_consent(*hub_, LensConsent{100, "h"});
    // The same time as the stored consent is not later, so the stored one stays, although the hash
    // differs.
    ASSERT_TRUE(page.send_text(R"({"t":"consent","payload":{"acceptedAt":100,"contentHash":"other"}})"));
    ASSERT_TRUE(page.send_text(R"({"t":"latency","payload":{"camMs":42.5}})"));
    // The same message in its array form: the type first, then the payload's values in the order
    // of the fields. Its time, 200, is later than 100, so it replaces the stored consent.
    ASSERT_TRUE(page.send_text(R"(["consent",[200,"later"]])"));
    // One socket's messages are taken in order. Once this last one shows, the repeated camera
    // list, the older consent and the latency before it have been handled too, and the checks
    // below need no wait of their own.
    ASSERT_TRUE(socket_settles([&] { return lens_consent(*hub_) == LensConsent{200, "later"}; }));
    // The latency is filed by the kind of page: this relay page fills slot 2 and leaves slot 1
    // empty. The camera page's slot is 0, as the frame code test shows.
    ASSERT_TRUE(lens_latency(*hub_, 2));
    EXPECT_EQ(lens_latency(*hub_, 2)->cam_ms, 42.5);
    EXPECT_FALSE(lens_latency(*hub_, 1));
    EXPECT_EQ(events_named("lens:pages").size(), page_events);

    // Still open: the hub's messages reach it.
    send_to_pages(*hub_, "clear", json::object());
    EXPECT_EQ(json::parse(next_text(page))["type"], "clear");
}

// A new token ends every socket opened with the old one: its viewer gets no
// more pictures and what its page sends is not taken; the old token opens
// nothing more, the new one opens both.
TEST_F(LensSocket, ANewTokenEndsTheSocketsOpenedWithTheOldOne) {
    auto viewer = open("&view=1");
    ASSERT_TRUE(viewer);
    auto page = open_page("&relay=1&page=old");
    // Both sockets are counted before the token changes, so the renewal meets two running sessions
    // and not one still being set up.
    ASSERT_TRUE(saw("lens:relay", R"({"relaySources":1,"viewers":1})"));
    auto renewed = lens_regenerate_token(app_);
    ASSERT_TRUE(renewed) << renewed.error();
    (void)page.send_text(R"({"t":"consent","payload":{"acceptedAt":500,"contentHash":"old"}})");
    (void)page.send_binary("\xFF\xD8old");
    EXPECT_TRUE(testing::ends_without_a_message(*viewer)) << "the old token's viewer stayed open";
    EXPECT_TRUE(testing::ends_without_a_message(page)) << "the old token's page stayed open";
    EXPECT_TRUE(page_count_is(0));
    // No consent was stored before, so one dated 500 would have been taken had the message been
    // handled. An empty consent therefore shows that it was dropped and did not merely lose to a
    // later one.
    EXPECT_FALSE(lens_consent(*hub_)) << "a page of the old token gave its consent";
    EXPECT_EQ(upgrade("/lens/ws?token=tok&view=1")->status, 403u);

    const std::string with_new = "ws://127.0.0.1:" + std::to_string(port_) + "/lens/ws?token=" + *renewed;
    auto new_viewer = streaming::chat::ws_connect(with_new + "&view=1");
    ASSERT_TRUE(new_viewer);
    auto new_page = streaming::chat::ws_connect(with_new + "&relay=1&page=new");
    ASSERT_TRUE(new_page);
    EXPECT_EQ(json::parse(next_text(*new_page), nullptr, false).value("type", ""), "snapshot");
    ASSERT_TRUE(new_page->send_binary("\xFF\xD8new"));
    // The first picture the new viewer gets has to be the new page's. Had the old page's bytes
    // been passed on to it, they would come first and fail the comparison.
    for (;;) {
        auto ev = new_viewer->read();
        if (ev.kind == WsEventKind::Ping || ev.kind == WsEventKind::Pong) continue;
        ASSERT_EQ(ev.kind, WsEventKind::Binary);
        EXPECT_EQ(ev.data, "\xFF\xD8new");
        break;
    }
}

TEST_F(LensSocket, LatencyFromAPreviewIsIgnored) {
    auto preview = open_page("&preview=1");
    ASSERT_TRUE(preview.send_text(R"({"t":"latency","payload":{"camMs":10}})"));
    ASSERT_TRUE(preview.send_text(R"({"t":"ping"})"));
    send_to_pages(*hub_, "clear", json::object());
    (void)next_text(preview);  // the page's messages before were handled by now
    // All three slots are checked, so that a preview's number filed under another kind of page
    // would show as well.
    for (std::size_t slot = 0; slot < 3; ++slot) EXPECT_FALSE(lens_latency(*hub_, slot)) << slot;
}

TEST_F(LensSocket, CameraFramesReachTheCameraAndTheSizeLimitHolds) {
    auto vcam = open_page("&vcam=1");
    auto obs = open_page("");
    // Exactly at the limit, so the test has both sides of it: this size passes and one byte more
    // ends the socket.
    std::string frame(LENS_WS_MAX_MESSAGE, '\0');
    // A pattern that runs through all 256 byte values, as 31 is odd, before it repeats. A frame
    // that was cut short, or shifted by a few bytes, does not compare equal.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i * 31 + 7);
    frame.replace(0, 3, "\xFF\xD8\xFF");  // begins as a JPEG, which the camera keeps
    // Sent by a page that is not the camera's, before the real frame. What it sends must not
    // become the camera's picture.
    ASSERT_TRUE(obs.send_binary("dropped"));
    ASSERT_TRUE(vcam.send_binary(frame));
    // Compares with `==` inside the condition, so a mismatch does not print megabytes of binary
    // data.
    ASSERT_TRUE(socket_settles([&] { return peek_vcam_frame(*vcam_) == frame; }));
    EXPECT_EQ(hub_->vcam_pages.load(), 1u);

    const std::string kept = frame;
    frame.push_back('x');
    (void)vcam.send_binary(frame);
    // The oversized message ends the session. The loop reads until the close or the failure shows,
    // passing over whatever was still on its way to the page.
    for (;;) {
        auto ev = vcam.read();
        if (ev.kind == WsEventKind::Close || ev.kind == WsEventKind::Failed) break;
    }
    EXPECT_TRUE(socket_settles([&] { return hub_->vcam_pages.load() == 0; }));
    EXPECT_TRUE(peek_vcam_frame(*vcam_) == kept) << "the oversized message never reached the camera";
}

TEST_F(LensSocket, APageFarBehindGetsOneCloseWithoutStatusAndIsCountedOut) {
    // The Close waits behind megabytes the page has yet to read: room for a
    // slow reader (a loaded machine, the sanitizers) to reach it in time.
    hub_->write_bound = 20s;
    streaming::chat::WsOptions options;
    // The page reads megabytes after a long pause. Each read may wait this long before it reports
    // a timeout, which the loop below would take for an end without a close.
    options.read_timeout = 10s;
    auto ws = streaming::chat::ws_connect("ws://127.0.0.1:" + std::to_string(port_) + "/lens/ws?token=tok", options);
    ASSERT_TRUE(ws);
    ASSERT_FALSE(next_text(*ws).empty());
    ASSERT_TRUE(socket_settles([&] { return hub_->page_channel.subscriber_count() == 1; }));
    // One message there and back before the flood: the session has sent its snapshot and is now
    // passing on what is pushed.
    send_to_pages(*hub_, "clear", json::object());
    ASSERT_FALSE(next_text(*ws).empty());
    // Large items fill the socket buffers while the page does not read.
    const std::string big(256 * 1024, 'x');
    // 129 messages of a little over 256 KiB, some 32 MiB in all, pushed without a single read on
    // the other side. The session gets stuck on a send while the channel runs ahead of it.
    for (int i = 0; i < 65 + 64; ++i) send_to_pages(*hub_, "pin", json{{"groupId", big}, {"lens", i}});
    int texts = 1;
    // Begins with a value on purpose: it becomes empty only if a close without a status arrives
    // and is stored here. Starting empty, the check below would also pass when no close came.
    std::optional<std::uint16_t> close_code = 1;
    bool closed = false;
    for (;;) {
        auto ev = ws->read();
        if (ev.kind == WsEventKind::Text) ++texts;
        else if (ev.kind == WsEventKind::Close) {
            closed = true;
            close_code = ev.close_code;
            break;
        } else if (ev.kind != WsEventKind::Ping && ev.kind != WsEventKind::Pong) break;
    }
    EXPECT_GT(texts, 0);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(close_code.has_value());
    EXPECT_TRUE(socket_settles([&] { return hub_->clients.load() == 0 && list_lens_pages(*hub_).empty(); }));
}

TEST_F(LensSocket, ViewersGetRelayPicturesAsSentAndSkipWhenFarBehind) {
    // `view=1` decides alone: with `popout=1` beside it this is still a viewer, so it is counted
    // as one and does not appear in the page list.
    auto viewer = open("&view=1&popout=1");
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(saw("lens:relay", R"({"relaySources":0,"viewers":1})"));
    EXPECT_TRUE(list_lens_pages(*hub_).empty());
    // Text, binary and ping from a viewer must neither end its socket nor reach anyone as a
    // picture. The relay's picture below is the first binary message it gets.
    ASSERT_TRUE(viewer->send_text("ignored"));
    ASSERT_TRUE(viewer->send_binary("ignored"));
    ASSERT_TRUE(viewer->send_ping("p"));

    auto relay = open_page("&relay=1");
    EXPECT_TRUE(saw("lens:relay", R"({"relaySources":1,"viewers":1})"));
    std::string picture = "\xFF\xD8";
    // Runs through all byte values, zero included, so a picture handled as a C string or as text
    // would not arrive whole.
    for (int i = 0; i < 1000; ++i) picture.push_back(static_cast<char>(i));
    ASSERT_TRUE(relay.send_binary(picture));
    for (;;) {
        auto ev = viewer->read();
        if (ev.kind == WsEventKind::Ping || ev.kind == WsEventKind::Pong) continue;
        ASSERT_EQ(ev.kind, WsEventKind::Binary);
        EXPECT_EQ(ev.data, picture);
        break;
    }
}

// A viewer that stops reading while large pictures go out holds only the
// picture on its way, and once it is a whole channel of pictures behind it
// is closed (it reconnects and starts with the newest). A viewer that keeps
// up gets every picture.
TEST_F(LensSocket, AViewerAChannelBehindIsClosedWhileAFastOneGetsAll) {
    auto fast = open("&view=1");
    auto slow = open("&view=1");
    ASSERT_TRUE(fast && slow);
    // Both must be subscribed before the first picture goes out, or one of them would miss it for
    // a reason that has nothing to do with its speed.
    ASSERT_TRUE(socket_settles([&] { return hub_->relay_channel.subscriber_count() == 2; }));
    // An empty string means that the socket ended. No picture in this test is empty, so the two
    // cannot be confused.
    auto next_picture = [](WsConnection& ws) -> std::string {
        for (;;) {
            auto ev = ws.read();
            if (ev.kind == WsEventKind::Binary) return ev.data;
            if (ev.kind != WsEventKind::Ping && ev.kind != WsEventKind::Pong) return {};
        }
    };
    // 1 MB pictures: a few fill the socket buffers of the viewer that does
    // not read, so its session waits on a send while the channel moves on.
    constexpr int kPictures = 48;
    std::vector<std::string> pictures;
    for (int i = 0; i < kPictures; ++i) {
        // The fill letter repeats after 26 pictures, so numbers 0 and 26 are both full of "a". The
        // tag in front, "1000" against "1026", keeps them apart and makes a skipped or repeated
        // picture show.
        std::string p(1024 * 1024, static_cast<char>('a' + i % 26));
        const std::string tag = std::to_string(1000 + i);
        p.replace(0, tag.size(), tag);
        pictures.push_back(std::move(p));
    }
    // The next picture is not sent until the fast viewer has the one before, so that one stays
    // within a single picture of the channel. The slow one falls a picture further behind with
    // each turn, up to 48.
    for (int i = 0; i < kPictures; ++i) {
        broadcast_relay_frame(*hub_, pictures[i]);
        const std::string got = next_picture(*fast);
        ASSERT_EQ(got.size(), pictures[i].size()) << "picture " << i;
        ASSERT_TRUE(got == pictures[i]) << "picture " << i;
    }
    // The slow one reads what was on its way, then finds its socket closed.
    std::size_t got = 0;
    while (!next_picture(*slow).empty()) ++got;
    // Fewer than 48 shows that the slow viewer was cut off and not served from a queue that grows
    // without end. The exact number depends on the size of the system's socket buffers.
    EXPECT_LT(got, static_cast<std::size_t>(kPictures)) << "the slow viewer got every picture";
    EXPECT_TRUE(socket_settles([&] { return hub_->viewers.load() == 1; }));
}

// Page and viewer sockets are bounded (the next upgrade is answered 503
// until one ends), and a viewer that stops reading is dropped once a write
// has waited for the write bound.
TEST_F(LensSocket, PagesAndViewersAreBoundedAndAStalledViewerIsDropped) {
    // Set before the sockets open. The default would work too, but the stalled viewer at the end
    // would take longer to go.
    hub_->write_bound = std::chrono::milliseconds(300);
    std::vector<WsConnection> pages, viewers;
    for (std::size_t i = 0; i < LENS_MAX_PAGE_SESSIONS; ++i) {
        auto ws = open("&preview=1&page=p" + std::to_string(i));
        ASSERT_TRUE(ws) << i;
        pages.push_back(std::move(*ws));
    }
    for (std::size_t i = 0; i < LENS_MAX_VIEWERS; ++i) {
        auto ws = open("&view=1");
        ASSERT_TRUE(ws) << i;
        viewers.push_back(std::move(*ws));
    }
    // Waits for the sessions as well as the handshakes: the list and the viewer count must both be
    // full before the next upgrade is tried.
    ASSERT_TRUE(socket_settles([&] {
        return hub_->viewers.load() == LENS_MAX_VIEWERS && list_lens_pages(*hub_).size() == LENS_MAX_PAGE_SESSIONS;
    }));
    // Pages and viewers have a limit each, and both are full here. The token is right, so the 503
    // comes from the limit.
    for (const char* query : {"/lens/ws?token=tok", "/lens/ws?token=tok&view=1"}) {
        auto refused = upgrade(query);
        ASSERT_TRUE(refused) << query;
        EXPECT_EQ(refused->status, 503u) << query;
    }
    // One socket of each kind ends, one closed by name and one by being destroyed. Either way its
    // place must come free.
    pages.back().close();
    viewers.pop_back();
    // These two counters hold the places taken, which is what a new upgrade is measured against.
    // Connecting before they drop would be answered 503 again.
    ASSERT_TRUE(socket_settles([&] {
        return hub_->page_sockets.load() < LENS_MAX_PAGE_SESSIONS && hub_->viewer_sockets.load() < LENS_MAX_VIEWERS;
    }));
    EXPECT_TRUE(open("&page=late"));
    // Kept for the rest of the test, unlike the late page, whose socket ends with its line. After
    // the two lists are cleared this is the one viewer left, and nothing below reads from it.
    auto late_viewer = open("&view=1");
    EXPECT_TRUE(late_viewer);
    pages.clear();
    viewers.clear();
    ASSERT_TRUE(socket_settles([&] { return hub_->viewers.load() == 1; }));

    // The one left never reads: once the socket buffers are full, its write
    // waits, and at the bound the viewer is gone.
    const std::string picture(1024 * 1024, 'p');
    // Up to 40 pictures of 1 MiB with 20 ms between them, at least 800 ms if all are sent, which
    // is well past the 300 ms bound. The loop stops as soon as the viewer is gone.
    for (int i = 0; i < 40 && hub_->viewers.load() == 1; ++i) {
        broadcast_relay_frame(*hub_, picture);
        std::this_thread::sleep_for(20ms);
    }
    // Both numbers have to reach zero: the viewer is no longer counted and its place is free for
    // the next one.
    EXPECT_TRUE(socket_settles([&] { return hub_->viewers.load() == 0 && hub_->viewer_sockets.load() == 0; }));
}

TEST(LensCameraKitTokenEnv, ReadsTheSubjectsSecondPiece) {
    // Builds a token of the usual three parts. The claims are base64 in the URL-safe alphabet, "-"
    // and "_" for "+" and "/", without the "=" at the end, as tokens carry them; the first and
    // last part are not looked into here.
    auto jwt = [](const std::string& claims) {
        std::string middle = base64_encode(claims);
        for (auto& c : middle) c = c == '+' ? '-' : c == '/' ? '_' : c;
        while (middle.ends_with('=')) middle.pop_back();
        return "h." + middle + ".s";
    };
    struct Case {
        std::string token;
        std::optional<std::string> env;
    };
    // The subject is split at "~" and its second piece decides: "a~STAGING~b" gives "STAGING" and
    // so "staging", and the piece may also be the last. Lower case does not count, nor does a
    // subject with one piece or one that is a number. A token of four parts or with an empty
    // middle gives nothing, not an error.
    const Case cases[] = {
        {jwt(R"({"sub":"a~STAGING~b"})"), "staging"},
        {jwt(R"({"sub":"a~PRODUCTION"})"), "production"},
        {jwt(R"({"sub":"a~staging~b"})"), std::nullopt},
        {jwt(R"({"sub":"STAGING"})"), std::nullopt},
        {jwt(R"({"sub":1})"), std::nullopt},
        {jwt(R"({"sub":"a~STAGING~b"})") + ".x", std::nullopt},
        {"h..s", std::nullopt},
        {"h.e30+.s", std::nullopt},  // "+" is not in the URL-safe alphabet
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(camera_kit_token_env(c.token), c.env) << c.token;
}

// Uses an app without a server: the port, the LAN mode and the address come from the registered
// states, so the texts can be compared word for word.
TEST(LensBridgeInfo, KeysInOrderWithAndWithoutAnAddress) {
    platform::HeadlessShell shell;
    app::App app{shell, web::AppContext{}};
    app.states().put(std::make_shared<game::GsiShared>("gsi", 42775, true));
    app.states().put(new_lens_hub("tok", false));
    // Shared with the look-up below, so that the test can take the address away halfway through
    // and ask the same app again.
    auto ip = std::make_shared<std::optional<std::string>>("192.168.1.20");
    app.states().put(std::make_shared<streaming::obs::LanRoute>(
        streaming::obs::LanRoute{[ip](std::string_view, std::uint16_t) { return *ip; }}));
    auto with = json::parse(write_json_text(lens_bridge_info(app)));
    std::vector<std::string> keys;
    for (auto& [k, v] : with.items()) keys.push_back(k);
    // nlohmann sorts; the text itself keeps the record's order.
    const std::string text = write_json_text(lens_bridge_info(app));
    // Checked on the text, as the parsed form has lost the order of the keys.
    EXPECT_TRUE(text.starts_with(R"({"lanMode":true,"lanIp":"192.168.1.20","port":42775,"pasteCommand":)")) << text;
    EXPECT_EQ(with["manualAdd"],
              "netsh interface portproxy add v4tov4 listenport=42775 listenaddress=127.0.0.1 connectport=42775 "
              "connectaddress=192.168.1.20");
    EXPECT_EQ(with["manualRemove"], "netsh interface portproxy delete v4tov4 listenport=42775 listenaddress=127.0.0.1");
    EXPECT_EQ(with["obsUrl"], "http://localhost:42775/lens?token=tok");
    EXPECT_EQ(with["setupUrl"], "http://192.168.1.20:42775/setup");
    EXPECT_NE(with["pasteCommand"].get<std::string>().find("irm 'http://192.168.1.20:42775/lens/bridge?token=tok'"),
              std::string::npos);

    *ip = std::nullopt;
    auto without = json::parse(write_json_text(lens_bridge_info(app)));
    // What needs the PC's address is null without one. The port and the LAN mode do not depend on
    // it and stay as they were.
    for (const char* key : {"lanIp", "pasteCommand", "manualAdd", "setupUrl"}) EXPECT_TRUE(without[key].is_null()) << key;
    EXPECT_EQ(without["port"], 42775);
    EXPECT_EQ(without["lanMode"], true);
    // Without an address there is still a script, a short one of two lines that ends by printing
    // in red. The fixed length means that a change to its wording has to change this number too.
    const std::string script = build_bridge_script(app);
    EXPECT_EQ(script.size(), 299u);
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 2);
    EXPECT_TRUE(script.ends_with("-ForegroundColor Red\n"));
}

TEST_F(LensSocket, BridgeScriptIsTheOneThePasteCommandVouchesFor) {
    ::testing::internal::CaptureStderr();
    auto fetched = get("/lens/bridge?token=tok");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 200u);
    EXPECT_EQ(fetched->header("content-type"), "text/plain; charset=utf-8");
    EXPECT_NE(err.find("Qivo lens bridge: setup script fetched (streaming-PC setup step 1)"), std::string::npos);
    // A placeholder left in the text would reach the user's shell as it stands, so the script is
    // searched for each of them by name.
    for (const char* placeholder : {"__PORT__", "__IP__", "__OBS_URL__"})
        EXPECT_EQ(fetched->body.find(placeholder), std::string::npos) << placeholder;
    EXPECT_NE(fetched->body.find("connectaddress=192.168.1.20"), std::string::npos);
    EXPECT_NE(fetched->body.find("/lens?token=tok"), std::string::npos);

    auto command = bridge_paste_command(app_);
    ASSERT_TRUE(command);
    // The command carries the SHA-256 of the script's bytes exactly as served. The script and the
    // command are built by separate calls, so a difference of one byte between them, even a line
    // end, would break the match.
    EXPECT_NE(command->find("'" + sha256_hex(fetched->body) + "'"), std::string::npos) << *command;
    // Takes the address out of the command itself: five characters for `irm '`, then up to the
    // closing quote.
    const auto url_start = command->find("irm '") + 5;
    const std::string url = command->substr(url_start, command->find('\'', url_start) - url_start);
    const std::string target = url.substr(url.find("/lens/bridge"));

    // From here the command that was copied before is out of date: its link is refused, so the old
    // token cannot fetch a script that carries the new one.
    set_lens_token(*hub_, "fresh");
    auto stale = get(target);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 403u);
    EXPECT_EQ(stale->body, "invalid token");
    // The new command vouches for the new script only.
    auto renewed = bridge_paste_command(app_);
    auto refetched = get("/lens/bridge?token=fresh");
    EXPECT_EQ(renewed->find(sha256_hex(fetched->body)), std::string::npos);
    EXPECT_NE(renewed->find(sha256_hex(refetched->body)), std::string::npos);
}

// The code a waiting set-up page shows; empty when it shows none.
std::string setup_code_of(const std::string& page) {
    const std::string mark = "id=\"setup-code\">";
    const auto at = page.find(mark);
    if (at == std::string::npos) return {};
    const auto from = at + mark.size();
    // The code is the text between the mark and the next "<", so it must stand directly inside its
    // element.
    return page.substr(from, page.find('<', from) - from);
}

// The set-up page carries the lens token: while it is open, an address
// that asks is shown to the user and gets a page saying so; only once the
// user allowed it does it get the page, once, which closes it again. A new
// token takes the link back.
TEST_F(LensSocket, SetupPageGoesOnceToTheAddressTheUserAllowed) {
    auto asleep = get("/setup");
    ASSERT_TRUE(asleep);
    EXPECT_EQ(asleep->status, 200u);
    EXPECT_NE(asleep->body.find("this link is asleep"), std::string::npos);
    // A request while the page is closed does not disturb the user: it is answered and leaves no
    // event.
    EXPECT_TRUE(events_named(kLensSetupEvent).empty());

    lens_setup_page_arm(*hub_, true);
    auto waiting = get("/setup");
    ASSERT_TRUE(waiting);
    EXPECT_NE(waiting->body.find("waiting for the gaming PC"), std::string::npos);
    EXPECT_NE(waiting->body.find("127.0.0.1"), std::string::npos);
    // The waiting page goes to an address nobody has approved yet, so the token's text must not
    // occur anywhere in it.
    EXPECT_EQ(waiting->body.find("tok"), std::string::npos);
    const std::string code = setup_code_of(waiting->body);
    ASSERT_EQ(code.size(), 4u) << waiting->body;
    // The clock stands still, so the full 900 seconds are left. The code in the event is the one
    // on the waiting page, which lets the user compare the two screens.
    ASSERT_TRUE(saw(kLensSetupEvent, R"({"open":true,"secondsLeft":900,"openSeconds":900,"asking":[)"
                                     R"({"address":"127.0.0.1","code":")" + code + R"("}],)"
                                     R"("allowed":null,"takenBy":null})"));
    // Asking again changes nothing the user sees.
    const auto asks = events_named(kLensSetupEvent).size();
    EXPECT_NE(get("/setup")->body.find("waiting for the gaming PC"), std::string::npos);
    EXPECT_EQ(events_named(kLensSetupEvent).size(), asks);

    // An answer counts only for an address on the list. Otherwise an address could be allowed that
    // the user was never shown.
    EXPECT_FALSE(hub_->setup_gate.answer("10.0.0.9", true, clock_.now())) << "an address that never asked";
    ASSERT_TRUE(hub_->setup_gate.answer("127.0.0.1", true, clock_.now()));
    ::testing::internal::CaptureStderr();
    auto page = get("/setup");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->header("cache-control"), "no-store");
    EXPECT_NE(err.find("Qivo lens bridge: /setup helper page served (streaming-PC setup)"), std::string::npos);
    // The command is looked for in its escaped form, as its quotes would otherwise be HTML. The
    // next check shows the effect: each `'` has become `&#39;`.
    EXPECT_NE(page->body.find(html_escape(*bridge_paste_command(app_))), std::string::npos);
    EXPECT_NE(page->body.find("irm &#39;http://192.168.1.20:"), std::string::npos);
    EXPECT_NE(page->body.find("netsh interface portproxy delete v4tov4 listenport=" + std::to_string(port_) +
                              " listenaddress=127.0.0.1"),
              std::string::npos);
    // Served once: the page is closed and says who took it.
    EXPECT_NE(get("/setup")->body.find("this link is asleep"), std::string::npos);
    // Closed by the one delivery. Who took the page is kept apart from that and stays until it is
    // told to forget.
    auto status = lens_setup_status(*hub_);
    EXPECT_FALSE(status.open);
    EXPECT_EQ(status.taken_by, "127.0.0.1");
    hub_->setup_gate.forget_taken();
    EXPECT_FALSE(lens_setup_status(*hub_).taken_by);

    // A refused address gets the asleep page while the page stays open.
    lens_setup_page_arm(*hub_, true);
    get("/setup");
    ASSERT_TRUE(hub_->setup_gate.answer("127.0.0.1", false, clock_.now()));
    EXPECT_NE(get("/setup")->body.find("this link is asleep"), std::string::npos);
    // A refusal concerns the one address. The page stays open, so the right device can still ask.
    EXPECT_TRUE(setup_page_armed(*hub_));

    // Without a LAN address, or once the time is up: asleep.
    lens_setup_page_arm(*hub_, true);
    *lan_ip_ = "";
    EXPECT_NE(get("/setup")->body.find("this link is asleep"), std::string::npos);
    // Without an address there is no command to hand out, so the request is not even put on the
    // user's list.
    EXPECT_TRUE(lens_setup_status(*hub_).asking.empty());
    *lan_ip_ = "192.168.1.20";
    // One second past the 900 the page stays open for. After that a late "yes" is refused as well,
    // not just the request.
    clock_.advance(std::chrono::seconds(901));
    EXPECT_NE(get("/setup")->body.find("this link is asleep"), std::string::npos);
    EXPECT_FALSE(hub_->setup_gate.answer("127.0.0.1", true, clock_.now()));
}

// Other devices asking, once each or again and again, never push the device
// in front of the user off the list: the user finds it by the code its page
// shows and allows it. One that comes while every place is taken gets one
// once the asks that were not repeated lapse.
TEST_F(LensSocket, TheStreamingPcStaysOnTheListWhileOthersAsk) {
    lens_setup_page_arm(*hub_, true);
    const auto first = get("/setup");
    ASSERT_TRUE(first);
    const std::string code = setup_code_of(first->body);
    ASSERT_EQ(code.size(), 4u) << first->body;
    bool changed = false;
    std::string other_code;
    // Asks at the gate directly with made-up addresses, since over a real socket every client of
    // this test comes from 127.0.0.1. The two out-values are of no interest here.
    auto others_ask = [&](const std::string& prefix, int n) {
        for (int i = 0; i < n; ++i)
            (void)hub_->setup_gate.request(prefix + std::to_string(i), clock_.now(), changed, other_code);
    };
    // Address and code together: the device must keep its place and also its code. A new code
    // would no longer match the one the user reads off the other screen.
    const SetupAsker streaming_pc{"127.0.0.1", code};
    others_ask("10.0.1.", 200);
    // Thirty seconds on the test's clock. Eight addresses repeat their request each second, while
    // the real page asks in seconds 0, 3, 6 and so on. The 200 from before do not ask again.
    for (int second = 0; second < 30; ++second) {
        others_ask("10.0.2.", 8);
        clock_.advance(std::chrono::seconds(1));
        if (second % 3 == 0) {
            auto again = get("/setup");  // the page refreshing itself
            ASSERT_TRUE(again);
            EXPECT_EQ(setup_code_of(again->body), code) << "at second " << second;
        }
        const auto asking = lens_setup_status(*hub_).asking;
        ASSERT_LE(asking.size(), kSetupMaxAsking);
        ASSERT_NE(std::find(asking.begin(), asking.end(), streaming_pc), asking.end()) << "at second " << second;
    }
    // The asks not repeated have lapsed; those repeated hold their places.
    const auto asking = lens_setup_status(*hub_).asking;
    // The eight that kept asking and the streaming PC. The 200 single requests have lapsed by now
    // and hold no place.
    EXPECT_EQ(asking.size(), 9u);
    ASSERT_TRUE(hub_->setup_gate.answer("127.0.0.1", true, clock_.now()));
    auto page = get("/setup");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find(html_escape(*bridge_paste_command(app_))), std::string::npos);

    // A full list: the newcomer waits without a code, then gets a place.
    lens_setup_page_arm(*hub_, true);
    others_ask("10.0.3.", 40);
    auto crowded = get("/setup");
    ASSERT_TRUE(crowded);
    EXPECT_NE(crowded->body.find("not on its list yet"), std::string::npos) << crowded->body;
    EXPECT_EQ(setup_code_of(crowded->body), "");
    // The 40 requests were made at one moment and not repeated, so they lapse together. The
    // newcomer finds room and is then the only one on the list.
    clock_.advance(SETUP_ASK_LASTS);
    auto placed = get("/setup");
    ASSERT_TRUE(placed);
    EXPECT_EQ(setup_code_of(placed->body).size(), 4u) << placed->body;
    EXPECT_EQ(lens_setup_status(*hub_).asking.size(), 1u);
}

TEST_F(LensSocket, StatusRecordReadsTheHubAndTheServer) {
    // The published keys belong to the process and not to this app, so an empty one is set here to
    // make the checks on the token hold whatever ran before.
    app::load_runtime_keys(json{{"runtime_keys", {{app::kCameraKitTokenKey, ""}}}});
    const std::string text = write_json_text(lens_get_config(app_));
    const std::vector<std::string> order = {"port", "url", "previewUrl", "token", "configured", "clients",
                                            "previews", "remoteClients", "lanMode", "lanIp", "cameraKitToken",
                                            "hasToken", "tokenEnv", "remoteConfigNote", "status", "viewUrl",
                                            "relaySources", "viewers", "pages"};
    // Each key is searched for from the place of the one before it, so a key that comes too early
    // is not found and fails. The quotes and the colon in the pattern keep "previews" apart from
    // "previewUrl".
    std::size_t at = 0;
    for (const auto& key : order) {
        auto found = text.find("\"" + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key << " in " << text;
        at = found;
    }
    auto s = json::parse(text);
    // The search above finds missing or misplaced keys; this finds one too many.
    EXPECT_EQ(s.size(), order.size());
    EXPECT_EQ(s["url"], s["previewUrl"]);
    EXPECT_TRUE(s["lanIp"].is_null());  // LAN mode off, though an address exists
    EXPECT_EQ(s["viewUrl"], "http://localhost:" + std::to_string(port_) + "/lens/view?token=tok");
    EXPECT_EQ(s["cameraKitToken"], "");
    EXPECT_EQ(s["hasToken"], false);
    EXPECT_TRUE(s["tokenEnv"].is_null());
    EXPECT_EQ(s["remoteConfigNote"], "First check runs ~30 s after launch \xe2\x80\x94 revisiting this page retries.");
    EXPECT_TRUE(s["status"].is_null());
    EXPECT_EQ(s["pages"], json::array());
}

// The lens pages in headless Chromium with a fake camera.
class LensPages : public LensSocket {
protected:
    // Only loads the built page into `lens_html_`. Each test decides whether to add it to the
    // served files: without that the server answers with its fallback page.
    void SetUp() override {
        auto page = web::EmbeddedAssetSet().find("lens.html");
        ASSERT_TRUE(page) << "the build embeds web/lens.html";
        lens_html_.assign(page->bytes.begin(), page->bytes.end());
    }
    // Chromium with its default autoplay policy; with a fake camera that it
    // grants without asking, unless `camera` is false (then it has none).
    std::unique_ptr<testing::ChromiumPage> open_browser(const std::string& target, bool camera = true) {
        // Gives back null when Chromium does not start, and the tests then skip instead of
        // failing, so they can run on a machine without it.
        std::vector<std::string> args;
        if (camera) args = {"--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"};
        auto page = std::make_unique<testing::ChromiumPage>("http://127.0.0.1:" + std::to_string(port_) + target, args);
        if (!page->ok()) return nullptr;
        return page;
    }
    std::optional<LensClientInfo> page_named(const std::string& id) {
        for (auto& p : list_lens_pages(*hub_))
            if (p.id == id) return p;
        return std::nullopt;
    }
    // The width and height in a JPEG's start-of-frame segment.
    static std::optional<std::pair<int, int>> jpeg_size(const std::string& jpeg) {
        // Read as unsigned: a plain `char` may be negative, and 0xFF would then compare unequal to
        // itself.
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
        if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
        std::size_t at = 2;
        // Goes from segment to segment. Each starts with 0xFF and a marker, then a two-byte length
        // that counts itself but not the marker, hence the step of 2 + length. The bound leaves
        // room for the furthest byte read, `at + 8`.
        while (at + 9 < jpeg.size() && byte(at) == 0xFF) {
            const unsigned marker = byte(at + 1);
            const std::size_t length = (byte(at + 2) << 8) | byte(at + 3);
            // The frame segment holds the height before the width, and the pair turns them round.
            // With 04 38 at `at + 5` and 07 80 at `at + 7`, the result is 1920 by 1080.
            if (marker >= 0xC0 && marker <= 0xC2)
                return std::make_pair((byte(at + 7) << 8) | byte(at + 8), (byte(at + 5) << 8) | byte(at + 6));
            at += 2 + length;
        }
        return std::nullopt;
    }
    std::string lens_html_;
};

// Nothing is added to the served files, so the browser gets the fallback page. That page still
// connects and reports, which is how the program can tell the user about it.
TEST_F(LensPages, FallbackPageReportsItsError) {
    auto browser = open_browser("/lens?token=tok&page=fb");
    if (!browser) GTEST_SKIP() << "headless chromium cannot start";
    ASSERT_TRUE(socket_settles([&] {
        for (auto& page : list_lens_pages(*hub_))
            if (page.status && page.status->state == "error") return true;
        return false;
    }));
    auto status = list_lens_pages(*hub_)[0].status;
    EXPECT_EQ(status->error, "dev fallback page \xE2\x80\x94 the real lens client ships with the app build");
}

TEST_F(LensPages, LensPageReportsItsCameraAndAnswersApplies) {
    assets_->add("lens.html", lens_html_, "text/html; charset=utf-8");
    // Takes the place of the real library. It offers the one function the page calls and leaves
    // what it was given on `window`, where the test can read it.
    assets_->add("assets/camera-kit.js",
                 "export async function bootstrapCameraKit(o) {"
                 "  window.kitOptions = o;"
                 "  return { applyLens: async (id, group) => { window.appliedLens = id + '/' + group; } };"
                 "}",
                 "text/javascript");
    app::load_runtime_keys(json{{"runtime_keys", {{app::kCameraKitTokenKey, "ck"}}}});
    // Takes the key back however the test ends, also by a failed assertion or a skip. The keys are
    // not tied to the fixture's app, so the next test would otherwise start with a token.
    struct Unpublish {
        ~Unpublish() { app::load_runtime_keys(json{{"runtime_keys", {{app::kCameraKitTokenKey, ""}}}}); }
    } unpublish;
    auto browser = open_browser("/lens?token=tok&page=p1");
    if (!browser) GTEST_SKIP() << "headless chromium cannot start";
    ASSERT_TRUE(socket_settles([&] {
        auto p = page_named("p1");
        return p && p->status && p->status->camera_ok && !p->cameras.empty();
    })) << write_json_text(list_lens_pages(*hub_));
    EXPECT_EQ(page_named("p1")->role, "obs");
    EXPECT_EQ(browser->wait_for("window.kitOptions && window.kitOptions.apiToken", "ck"), "ck");

    // Registered before the apply is sent: the page's answer may be quick, and one for an unknown
    // nonce would have nobody waiting for it.
    auto ack = register_pending_apply(*hub_, "n9", false);
    ASSERT_TRUE(send_lens_apply(*hub_, "n9", "L1", "G1", 1000));
    std::optional<ApplyAck> got;
    ASSERT_EQ(ack.wait(15s, got), ApplyAckChannel::Outcome::value);
    EXPECT_TRUE(got->ok) << got->error.value_or("");
    EXPECT_EQ(browser->wait_for("window.appliedLens", "L1/G1"), "L1/G1");
}

TEST_F(LensPages, CameraPageSendsPicturesAtItsQuality) {
    assets_->add("lens.html", lens_html_, "text/html; charset=utf-8");
    auto browser = open_browser("/lens?token=tok&vcam=1");
    if (!browser) GTEST_SKIP() << "headless chromium cannot start";
    // Waits for a picture of this size, as frames of the earlier size may still arrive after a
    // change. No picture yet, or one that cannot be read, simply does not match.
    auto size_becomes = [&](std::pair<int, int> size) {
        return socket_settles([&] {
            return jpeg_size(peek_vcam_frame(*vcam_).value_or("")) == size;
        });
    };
    EXPECT_TRUE(size_becomes({1920, 1080}));  // "original", the default
    LensesConfig config;
    config.virtual_cam.quality = VcamQuality::standard;
    // Pushed to the page while it is open: the new size has to appear without a reload.
    push_lens_config(*hub_, config, std::nullopt);
    EXPECT_TRUE(size_becomes({1280, 720}));
}

TEST_F(LensPages, CameraPagePublishesTheMovingCameraPicture) {
    assets_->add("lens.html", lens_html_, "text/html; charset=utf-8");
    auto browser = open_browser("/lens?token=tok&vcam=1");
    if (!browser) GTEST_SKIP() << "headless chromium cannot start";
    // The mean of a published picture's bytes; -1 when there is none.
    auto brightness = [](const std::string& jpeg) {
        auto image = decode_jpeg_rgb(jpeg);
        if (!image || image->rgb.empty()) return -1.0;
        double sum = 0;
        for (auto b : image->rgb) sum += b;
        return sum / static_cast<double>(image->rgb.size());
    };
    std::string first;
    // Keeps the first picture that can be decoded. The camera may hold nothing at first, which
    // reads as -1.
    ASSERT_TRUE(socket_settles([&] {
        first = peek_vcam_frame(*vcam_).value_or("");
        return brightness(first) >= 0;
    }));
    // The fake camera's picture is far from black and moves: a paused video
    // would give one picture for ever, a black one until it first played.
    std::string later;
    // Both conditions are asked of the same picture: it differs from the first and its mean byte
    // is above 16 of 255. A change between two black pictures does not pass.
    EXPECT_TRUE(socket_settles([&] {
        later = peek_vcam_frame(*vcam_).value_or("");
        return later != first && brightness(later) > 16;
    })) << "the last picture's brightness: " << brightness(later);
}

TEST_F(LensPages, StatusShowsOnThePreviewOnlyWithTheCameraAndLensErrors) {
    assets_->add("lens.html", lens_html_, "text/html; charset=utf-8");
    // A token is published but the lens library does not load.
    app::load_runtime_keys(json{{"runtime_keys", {{app::kCameraKitTokenKey, "ck"}}}});
    struct Unpublish {
        ~Unpublish() { app::load_runtime_keys(json{{"runtime_keys", {{app::kCameraKitTokenKey, ""}}}}); }
    } unpublish;
    const std::string text = "document.body.innerText";
    // `camera` says whether the browser has one; `preview` says whether this page is allowed to
    // show its status as text.
    struct Case {
        std::string query;
        bool camera;
        bool preview;
    };
    const Case cases[] = {
        {"", true, false},            // the OBS browser source
        {"&vcam=1", true, false},     // the virtual camera's page
        {"&relay=1", true, false},    // the remote viewers' source
        {"&preview=1", true, true},   // the program's preview
        {"&preview=1", false, true},  // the preview on a PC without a camera
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + (c.camera ? "" : " without a camera"));
        const std::string id = "s" + std::to_string(n++);
        auto browser = open_browser("/lens?token=tok&page=" + id + c.query, c.camera);
        if (!browser) GTEST_SKIP() << "headless chromium cannot start";
        if (!c.preview) {
            // Waits until the page has reported the library's failure before looking at its text.
            // An empty text any earlier would only show that nothing had gone wrong yet.
            ASSERT_TRUE(socket_settles([&] {
                auto p = page_named(id);
                return p && p->status && p->status->error.value_or("").starts_with("Camera Kit could not load");
            })) << write_json_text(list_lens_pages(*hub_));
            EXPECT_EQ(browser->evaluate(text), json("")) << "nothing on the published picture";
            continue;
        }
        EXPECT_EQ(browser->wait_for(text + ".includes('\\nLenses: Camera Kit could not load')", true), true);
        if (!c.camera) {
            EXPECT_EQ(browser->wait_for(text + ".includes('\\nCamera: ')", true), true);
        }
        const std::string shown = browser->evaluate(text).value_or(json("")).get<std::string>();
        EXPECT_TRUE(shown.starts_with("connected\n")) << shown;
        // The camera line must be there exactly when the browser has no camera. With one, the lens
        // error stands alone below "connected".
        EXPECT_EQ(shown.find("\nCamera: ") != std::string::npos, !c.camera) << shown;
    }
}

// Without a camera the page is not a dark page without a word: the OBS
// source and the preview both say what keeps the camera away and what to
// do, in words, not in the browser's error names.
TEST_F(LensPages, WithoutACameraThePageSaysWhyAndWhatToDo) {
    assets_->add("lens.html", lens_html_, "text/html; charset=utf-8");
    for (const std::string query : {"", "&preview=1"}) {
        SCOPED_TRACE(query.empty() ? "the OBS browser source" : "the preview");
        auto browser = open_browser("/lens?token=tok&page=nc" + query, false);
        if (!browser) GTEST_SKIP() << "headless chromium cannot start";
        ASSERT_EQ(browser->wait_for("document.getElementById('notice').className", "shown"), "shown");
        // `textContent` is what the elements hold, `innerText` what is actually displayed. Finding
        // the first two within the third shows that both lines are visible and not just present.
        const json notice = browser->evaluate(
            "({ title: document.getElementById('notice-title').textContent,"
            "   todo: document.getElementById('notice-todo').textContent,"
            "   shown: document.getElementById('notice').innerText })").value_or(json());
        ASSERT_TRUE(notice.is_object());
        const std::string title = notice["title"], todo = notice["todo"], shown = notice["shown"];
        // Either title is accepted, as the browser decides whether a missing camera is reported as
        // missing or as not allowed. The advice must then fit the title that came.
        EXPECT_TRUE(title == "No camera found" || title == "The camera is blocked for this page") << title;
        EXPECT_NE(todo.find(title == "No camera found" ? "Connect a camera" : "Allow this page to use the camera"),
                  std::string::npos)
            << todo;
        EXPECT_NE(shown.find(title), std::string::npos) << shown;
        EXPECT_NE(shown.find(todo), std::string::npos) << shown;
        for (const char* internal : {"Error", "undefined", "null"}) EXPECT_EQ(shown.find(internal), std::string::npos) << shown;
    }
}

TEST_F(LensPages, CameraPageFramesReachTheVirtualCamera) {
    assets_->add("lens.html", lens_html_, "text/html; charset=utf-8");
    // Copied into the folder layout that `VcamDriverPaths` is pointed at, so the test works on its
    // own copy and leaves the built library alone.
    const auto dll = tmp_.path() / "app" / "binaries" / "qivo_framegate_x64.dll";
    std::filesystem::create_directories(dll.parent_path());
    std::filesystem::copy_file(QIVO_FRAMEGATE_DLL, dll);
    app_.states().put(std::make_shared<VcamDriverPaths>(VcamDriverPaths{tmp_.path() / "app", std::nullopt}));
    auto classes = std::make_shared<platform::HeadlessComRegistry>();
    // The class is registered with the copy's path, so the camera finds its driver already set up.
    // The registry is the headless one, held in memory by this test.
    classes->set(kVcamClassKey, utf8_to_utf16(dll.string()));
    app_.states().put<platform::ComRegistry>(classes);
    // Stops the camera also when the test ends early. It is destroyed at the end of the test's
    // body, before the fixture shuts the app down.
    struct StopCamera {
        app::App& app;
        ~StopCamera() { shutdown_vcam(app); }
    } stop{app_};
    LensesConfig config;
    config.virtual_cam.enabled = true;  // "original": 1920x1080, as the page sends by default
    reconcile_vcam(app_, config);
    ASSERT_TRUE(socket_settles([&] { return vcam_status_snapshot(*vcam_).state == VcamState::Running; }));
    auto browser = open_browser("/lens?token=tok&vcam=1");
    if (!browser) GTEST_SKIP() << "headless chromium cannot start";
    EXPECT_TRUE(socket_settles([&] { return testing::received(1920, 1080).second >= 3; }))
        << "the page's pictures arrive on the camera's frame buffer";
    EXPECT_EQ(vcam_status_snapshot(*vcam_).state, VcamState::Running);
}

TEST_F(LensPages, CameraPageDrawsTheFrameCodeWhileTheProbeIsOn) {
    assets_->add("lens.html", lens_html_, "text/html; charset=utf-8");
    auto browser = open_browser("/lens?token=tok&vcam=1");
    if (!browser) GTEST_SKIP() << "headless chromium cannot start";
    // The probe's message goes to the pages subscribed at that moment. Sent before the camera page
    // has connected, it would be lost and no code would ever be drawn.
    ASSERT_TRUE(socket_settles([&] { return hub_->page_channel.subscriber_count() == 1; }));
    // The wall clock, not the fixture's: the real page works with the computer's time, and the two
    // have to be comparable.
    auto now_ms = [] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    const std::uint64_t sent = now_ms();
    send_to_pages(*hub_, "latencyProbe", json{{"now", sent}, {"on", true}});
    std::optional<std::uint32_t> code;
    std::uint64_t arrived = 0;
    ASSERT_TRUE(socket_settles([&] {
        code = streaming::engine::decode_latency_code(peek_vcam_frame(*vcam_).value_or(""));
        // Read after the picture was taken from the camera, so it is an upper limit for the time
        // inside the code.
        arrived = now_ms();
        return code.has_value();
    }));
    // Between the probe's send and the picture's arrival, modulo 2^20.
    const std::uint64_t mask = (1u << 20) - 1;
    // The code holds the low 20 bits of a time in milliseconds and starts again after about 17
    // minutes. Subtracting first and masking then keeps this right across the wrap: sent at
    // 1048570 with a code of 4, the difference is 10.
    EXPECT_LE((*code - sent) & mask, (arrived - sent) & mask) << *code;
    EXPECT_TRUE(socket_settles([&] { return lens_latency(*hub_, 0).has_value(); }));
}

TEST_F(LensPages, ViewerPageShowsARelayPicture) {
    auto browser = open_browser("/lens/view?token=tok");
    if (!browser) GTEST_SKIP() << "headless chromium cannot start";
    ASSERT_TRUE(socket_settles([&] { return hub_->viewers.load() == 1; }));
    // 16 by 8 pixels of four bytes each, all of one grey. The width is what the browser is asked
    // for later, and it is 16 only if the picture was really decoded.
    std::vector<std::uint8_t> pixels(16 * 8 * 4, 200);
    auto jpeg = encode_jpeg_bgrx(pixels, 16, 8, 90);
    ASSERT_TRUE(jpeg);
    // Sends the picture again on each turn, as the page loads a picture in its own time and the
    // first look may come too soon. It gives up after 100 turns, at least five seconds.
    for (int i = 0; i < 100; ++i) {
        broadcast_relay_frame(*hub_, *jpeg);
        auto width = browser->evaluate("document.getElementById('frame').naturalWidth");
        if (width && *width == 16) return;
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the viewer page never showed the picture";
}

}  // namespace
}  // namespace qivo::lens
