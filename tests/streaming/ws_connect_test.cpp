#include "streaming/clients/ws_connect.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/net_proxy.hpp"
#include "support/loopback_server.hpp"
#include "support/proxy_peers.hpp"
#include "support/self_signed_tls_server.hpp"
#include "support/ws_peer.hpp"

namespace qivo {
namespace {

using streaming::chat::parse_ws_url;
using streaming::chat::WsConnection;
using streaming::chat::WsEvent;
using streaming::chat::WsEventKind;
using streaming::chat::WsOptions;
using testing::LoopbackServer;
using testing::PythonWsPeer;
using testing::WsPeer;
using testing::WsPeerFrame;
using testing::WsPeerSession;

std::string kind_name(WsEventKind k) {
    switch (k) {
    case WsEventKind::Text: return "Text";
    case WsEventKind::Binary: return "Binary";
    case WsEventKind::Ping: return "Ping";
    case WsEventKind::Pong: return "Pong";
    case WsEventKind::Close: return "Close";
    case WsEventKind::TimedOut: return "TimedOut";
    case WsEventKind::Failed: return "Failed";
    case WsEventKind::Stopped: return "Stopped";
    }
    return "?";
}

// Reads until something other than an idle tick arrives.
WsEvent next_event(WsConnection& ws) {
    for (int i = 0; i < 20; ++i) {
        WsEvent e = ws.read();
        if (e.kind != WsEventKind::TimedOut) return e;
    }
    return {WsEventKind::TimedOut, {}, std::nullopt};
}

void expect_text(WsConnection& ws, const std::string& text) {
    WsEvent e = next_event(ws);
    EXPECT_EQ(kind_name(e.kind), "Text") << e.data;
    EXPECT_TRUE(e.data == text) << "got " << e.data.size() << " bytes, want " << text.size();
}

struct NetworkReset : ::testing::Test {
    void TearDown() override {
        app::net_routes().set_local_destination_rule(nullptr);
        app::set_current_network_config({});
        app::reset_route_caches();
    }
};

// --- the URL ---------------------------------------------------------------

TEST(WsUrl, RefusedUrlsCauseNoTraffic) {
    LoopbackServer listener([](int fd) { testing::read_exactly(fd, 1); });
    const std::string p = std::to_string(listener.port());
    for (const std::string& url : {
             "WSS://127.0.0.1:" + p + "/",
             "http://127.0.0.1:" + p + "/",
             std::string("ws://127.0.0.1:/x"),
             std::string("ws://127.0.0.1:-1"),
             std::string("ws://127.0.0.1:65536"),
             std::string("ws://127.0.0.1:+"),
             std::string("ws://127.0.0.1:-"),
             std::string("ws://127.0.0.1:8x0"),
             "ws://u:p@127.0.0.1:" + p,
             "ws://[::1]:" + p,
             "ws://127.0.0.1:" + p + "/a\r\nX: y",
             "ws://127.0.0.1:" + p + "/a b",
             std::string("ws:///path"),
         }) {
        EXPECT_FALSE(parse_ws_url(url).has_value()) << url;
        EXPECT_FALSE(streaming::chat::ws_connect(url).has_value()) << url;
    }
    EXPECT_EQ(listener.accepted(), 0u);
}

TEST(WsUrl, AuthorityEndsAtTheFirstSlashOrQuestionMark) {
    struct Case {
        std::string url;
        bool tls;
        std::string host;
        std::uint16_t port;
        std::string target;
    } cases[] = {
        {"wss://example.test", true, "example.test", 443, "/"},
        {"ws://example.test", false, "example.test", 80, "/"},
        {"ws://127.0.0.1:4455", false, "127.0.0.1", 4455, "/"},
        {"ws://127.0.0.1:+4455/path?q=1", false, "127.0.0.1", 4455, "/path?q=1"},
        {"ws://h:65535?a=b:c/d", false, "h", 65535, "/?a=b:c/d"},
        {"wss://h/x:1", true, "h", 443, "/x:1"},
    };
    for (const auto& c : cases) {
        auto url = parse_ws_url(c.url);
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(url->tls, c.tls) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
        EXPECT_EQ(url->target, c.target) << c.url;
    }
}

TEST(WsConnect, UpgradeRequestCarriesPathQueryAndHostOnly) {
    WsPeer peer;
    auto ws = streaming::chat::ws_connect("ws://127.0.0.1:+" + std::to_string(peer.port()) + "/path?q=1");
    ASSERT_TRUE(ws.has_value());
    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& req = requests[0];
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/path?q=1");
    EXPECT_EQ(req.header("Host"), "127.0.0.1:" + std::to_string(peer.port()));
    std::vector<std::string> names;
    for (const auto& [name, value] : req.headers) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                               "Sec-WebSocket-Version"}));
}

// A scripted HTTP proxy that records the CONNECT head and refuses.
struct RefusingProxy {
    std::mutex mu;
    std::vector<std::string> heads;
    LoopbackServer server{[this](int fd) {
        std::string head = testing::read_until(fd, "\r\n\r\n");
        {
            std::lock_guard lock(mu);
            heads.push_back(head.substr(0, head.find("\r\n")));
        }
        testing::write_all(fd, "HTTP/1.1 403 Forbidden\r\n\r\n");
    }};
};

using WsConnectProxy = NetworkReset;

TEST_F(WsConnectProxy, TheTunnelAsksForTheUrlsHostAndDefaultPort) {
    RefusingProxy proxy;
    app::set_current_network_config({"manual", "http://127.0.0.1:" + std::to_string(proxy.server.port())});
    EXPECT_FALSE(streaming::chat::ws_connect("wss://example.test/ws").has_value());
    EXPECT_FALSE(streaming::chat::ws_connect("ws://example.test/").has_value());
    std::lock_guard lock(proxy.mu);
    EXPECT_EQ(proxy.heads, (std::vector<std::string>{"CONNECT example.test:443 HTTP/1.1", "CONNECT example.test:80 HTTP/1.1"}));
}

// --- frames, against both peers --------------------------------------------

// The Beast peer obeys the same commands as the python peer.
void command_script(WsPeerSession& session) {
    std::string pinged;
    while (auto frame = session.read()) {
        if (frame->kind == WsPeerFrame::Kind::Close) return;
        if (frame->kind == WsPeerFrame::Kind::Binary) {
            session.send_binary(frame->data);
            continue;
        }
        const std::string& text = frame->data;
        if (!text.starts_with("cmd:")) {
            session.send_text(text);
        } else if (text.starts_with("cmd:close:")) {
            session.close(static_cast<std::uint16_t>(std::stoi(text.substr(10))), "bye");
            return;
        } else if (text.starts_with("cmd:ping:")) {
            pinged = text.substr(9);
            session.send_ping(pinged);
        } else if (text == "cmd:pongs") {
            std::string seen;
            for (const auto& f : session.frames())
                if (f.kind == WsPeerFrame::Kind::Pong) seen += f.data;
            session.send_text("pongs:" + seen);
        } else if (text == "cmd:drop") {
            session.drop();
            return;
        } else if (text == "cmd:fragments") {
            session.send_fragments({"frag-one ", "frag-two ", "frag-three"});
        }
    }
}

enum class PeerKind { BeastWs, BeastWss, PythonWs, PythonWss };

struct WsFrames : ::testing::TestWithParam<PeerKind> {
    std::unique_ptr<WsPeer> beast;
    std::unique_ptr<PythonWsPeer> python;
    std::string url;
    WsOptions options;

    void SetUp() override {
        PeerKind kind = GetParam();
        bool tls = kind == PeerKind::BeastWss || kind == PeerKind::PythonWss;
        if (kind == PeerKind::BeastWs || kind == PeerKind::BeastWss) {
            beast = std::make_unique<WsPeer>(command_script, WsPeer::Options{tls, testing::WsHandshake::Accept});
            url = beast->url("/chat");
            if (tls) options.ca_file = beast->ca_file();
        } else {
            python = std::make_unique<PythonWsPeer>(tls);
            if (!python->ready()) GTEST_SKIP() << "/usr/bin/python3 with python3-websockets did not start: " << python->log();
            url = python->url("/chat");
            if (tls) options.ca_file = python->ca_file();
        }
    }

    WsConnection connect() {
        auto ws = streaming::chat::ws_connect(url, options);
        if (!ws) throw std::runtime_error("no connection to " + url);
        return std::move(*ws);
    }
};

TEST_P(WsFrames, MessagesOfAnySizeEchoWhole) {
    WsConnection ws = connect();
    ASSERT_TRUE(ws.send_text("hello"));
    expect_text(ws, "hello");

    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    ASSERT_TRUE(ws.send_binary(bytes));
    WsEvent e = next_event(ws);
    EXPECT_EQ(kind_name(e.kind), "Binary");
    EXPECT_EQ(e.data, bytes);

    std::string big(1 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(ws.send_text(big));
    expect_text(ws, big);

    ASSERT_TRUE(ws.send_text("cmd:fragments"));
    expect_text(ws, "frag-one frag-two frag-three");
}

TEST_P(WsFrames, APingIsReportedAndAnsweredWithItsPayload) {
    WsConnection ws = connect();
    ASSERT_TRUE(ws.send_text("cmd:ping:abc"));
    WsEvent e = next_event(ws);
    EXPECT_EQ(kind_name(e.kind), "Ping");
    EXPECT_EQ(e.data, "abc");
    ASSERT_TRUE(ws.send_text("cmd:pongs"));
    expect_text(ws, "pongs:abc");
}

TEST_P(WsFrames, ThePeersCloseReadsWithItsCode) {
    WsConnection ws = connect();
    ASSERT_TRUE(ws.send_text("cmd:close:4001"));
    WsEvent e = next_event(ws);
    EXPECT_EQ(kind_name(e.kind), "Close");
    EXPECT_EQ(e.close_code, std::optional<std::uint16_t>(4001));
    EXPECT_EQ(e.data, "bye");
    EXPECT_EQ(kind_name(ws.read().kind), "Failed");
    EXPECT_FALSE(ws.send_text("late"));
}

TEST_P(WsFrames, CloseSendsAFrameWithoutACode) {
    options.read_timeout = std::chrono::milliseconds(100);
    WsConnection ws = connect();
    EXPECT_EQ(kind_name(ws.read().kind), "TimedOut");  // a read stays pending while closing
    ws.close();
    if (python) {
        EXPECT_EQ(python->next_close_code(), "1005");
    } else {
        ASSERT_TRUE(beast->wait_for_frames(1));
        EXPECT_EQ(beast->frames().back(), (WsPeerFrame{WsPeerFrame::Kind::Close, "", std::nullopt}));
    }
}

TEST_P(WsFrames, DroppedTcpFails) {
    WsConnection ws = connect();
    ASSERT_TRUE(ws.send_text("cmd:drop"));
    EXPECT_EQ(kind_name(next_event(ws).kind), "Failed");
}

TEST_P(WsFrames, IdleReadsTimeOutAndTheReadStaysPending) {
    options.read_timeout = std::chrono::milliseconds(200);
    WsConnection ws = connect();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kind_name(ws.read().kind), "TimedOut");
    ASSERT_TRUE(ws.send_text("after the idle ticks"));
    expect_text(ws, "after the idle ticks");
}

TEST_P(WsFrames, AStopEndsAPendingRead) {
    std::stop_source stop;
    options.stop = stop.get_token();
    options.read_timeout = std::chrono::seconds(60);
    WsConnection ws = connect();
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_EQ(kind_name(ws.read().kind), "Stopped");
}

INSTANTIATE_TEST_SUITE_P(Peers, WsFrames,
                         ::testing::Values(PeerKind::BeastWs, PeerKind::BeastWss, PeerKind::PythonWs, PeerKind::PythonWss),
                         [](const auto& info) {
                             switch (info.param) {
                             case PeerKind::BeastWs: return std::string("BeastWs");
                             case PeerKind::BeastWss: return std::string("BeastWss");
                             case PeerKind::PythonWs: return std::string("PythonWs");
                             case PeerKind::PythonWss: return std::string("PythonWss");
                             }
                             return std::string("?");
                         });

// --- handshakes ------------------------------------------------------------

TEST(WsHandshake, NeverAnsweredGivesNoneAfterTheDeadlineAndClosesTheSocket) {
    WsPeer peer(WsPeer::echo, {false, testing::WsHandshake::Hold});
    WsOptions options;
    options.handshake_timeout = std::chrono::milliseconds(300);
    EXPECT_FALSE(streaming::chat::ws_connect(peer.url(), options).has_value());
    // The peer's read ends only when the client's socket is closed.
    EXPECT_TRUE(peer.wait_for_ended(1));
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(WsHandshake, AStopEndsAPendingHandshake) {
    WsPeer peer(WsPeer::echo, {true, testing::WsHandshake::Hold});
    std::stop_source stop;
    WsOptions options;
    options.ca_file = peer.ca_file();
    options.stop = stop.get_token();
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    EXPECT_FALSE(streaming::chat::ws_connect(peer.url(), options).has_value());
    EXPECT_TRUE(peer.wait_for_ended(1));
}

TEST(WsHandshake, RefusedUpgradeGivesNone) {
    WsPeer peer(WsPeer::echo, {false, testing::WsHandshake::Refuse});
    EXPECT_FALSE(streaming::chat::ws_connect(peer.url()).has_value());
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.handshakes(), 0u);
}

TEST(WsHandshake, CertificatesAreVerifiedAgainstTheTrustStoreAndTheHost) {
    testing::SelfSignedTlsServer untrusted;
    EXPECT_FALSE(streaming::chat::ws_connect("wss://127.0.0.1:" + std::to_string(untrusted.port()) + "/").has_value());
    EXPECT_EQ(untrusted.handshakes(), 0u);

    // Trusted, but issued for 127.0.0.1, not for the name "localhost".
    WsPeer peer(WsPeer::echo, {true, testing::WsHandshake::Accept});
    WsOptions options;
    options.ca_file = peer.ca_file();
    EXPECT_FALSE(streaming::chat::ws_connect("wss://localhost:" + std::to_string(peer.port()) + "/", options).has_value());
    EXPECT_EQ(peer.handshakes(), 0u);
    auto ws = streaming::chat::ws_connect(peer.url(), options);
    ASSERT_TRUE(ws.has_value());
    ASSERT_TRUE(ws->send_text("trusted"));
    expect_text(*ws, "trusted");  // the peer counts its handshake before it echoes
    EXPECT_EQ(peer.handshakes(), 1u);
}

using WsThroughProxies = NetworkReset;

TEST_F(WsThroughProxies, WssToThePythonPeerDirectlyAndThroughBothProxies) {
    PythonWsPeer peer(true);
    if (!peer.ready()) GTEST_SKIP() << "/usr/bin/python3 with python3-websockets did not start: " << peer.log();
    WsOptions options;
    options.ca_file = peer.ca_file();
    auto echo_once = [&](const char* route) {
        auto ws = streaming::chat::ws_connect(peer.url(), options);
        ASSERT_TRUE(ws.has_value()) << route;
        ASSERT_TRUE(ws->send_text(route));
        expect_text(*ws, route);
    };
    echo_once("direct");

    // 127.0.0.1 stands for an outside destination.
    app::net_routes().set_local_destination_rule([](std::string_view host) { return host == "localhost"; });
    testing::TinyProxy tinyproxy(std::nullopt, {peer.port()});
    ASSERT_TRUE(tinyproxy.ready());
    app::set_current_network_config({"manual", "http://127.0.0.1:" + std::to_string(tinyproxy.port())});
    echo_once("tinyproxy");
    EXPECT_NE(tinyproxy.log().find("CONNECT"), std::string::npos);

    testing::MicroSocks microsocks(testing::ProxyLogin{"bob", "hunter2"});
    ASSERT_TRUE(microsocks.ready());
    app::set_current_network_config({"manual", "socks5://bob:hunter2@127.0.0.1:" + std::to_string(microsocks.port())});
    echo_once("microsocks");
}

}  // namespace
}  // namespace qivo
