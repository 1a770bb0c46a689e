#include <gtest/gtest.h>

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "app/net_proxy.hpp"
#include "app/proxy_socket.hpp"
#include "support/loopback_server.hpp"
#include "support/proxy_peers.hpp"

namespace qivo {
namespace {

using app::ProxyCredentials;
using app::ProxyKind;
using app::ProxyRoute;
using testing::LoopbackServer;
using testing::read_exactly;
using testing::read_until;
using testing::write_all;

constexpr auto kTimeout = std::chrono::milliseconds(2000);

// A destination that greets first, then echoes one line.
struct EchoServer {
    LoopbackServer server{[](int fd) {
        write_all(fd, "HELLO\n");
        write_all(fd, read_until(fd, "\n"));
    }};
    std::uint16_t port() const { return server.port(); }
};

ProxyRoute route(ProxyKind kind, std::uint16_t port, std::optional<ProxyCredentials> creds = std::nullopt) {
    return ProxyRoute{"127.0.0.1", port, kind, std::move(creds)};
}

std::string read_n(app::TcpSocket& s, std::size_t n) {
    std::string out(n, '\0');
    boost::system::error_code ec;
    std::size_t got = boost::asio::read(s, boost::asio::buffer(out), ec);
    out.resize(got);
    return out;
}

// Greets, sends a line and reads its echo through a tunnel.
void expect_echo(app::TcpSocket& s) {
    EXPECT_EQ(read_n(s, 6), "HELLO\n");
    boost::asio::write(s, boost::asio::buffer(std::string("ping\n")));
    EXPECT_EQ(read_n(s, 5), "ping\n");
}

struct Tunnel : ::testing::Test {
    boost::asio::io_context io;
    void TearDown() override {
        app::set_current_network_config({});
        app::reset_route_caches();
    }
};

TEST_F(Tunnel, LocalDestinationsConnectDirectlyEvenInManualMode) {
    EchoServer dest;
    LoopbackServer proxy([](int) { FAIL() << "the proxy was used"; });
    app::set_current_network_config({"manual", "http://127.0.0.1:" + std::to_string(proxy.port())});
    for (const char* host : {"127.0.0.1", "localhost"}) {
        auto s = app::proxy_connect(io.get_executor(), host, dest.port(), kTimeout);
        ASSERT_TRUE(s.has_value()) << host << ": " << s.error();
        expect_echo(*s);
    }
    EXPECT_EQ(proxy.accepted(), 0u);
}

TEST_F(Tunnel, HttpConnectThroughTinyproxyWithBasicAuthorisation) {
    EchoServer dest;
    testing::TinyProxy proxy(testing::ProxyLogin{"alice", "s3cret"}, {dest.port()});
    ASSERT_TRUE(proxy.ready());
    auto ok = app::connect_via(io.get_executor(), route(ProxyKind::Http, proxy.port(), ProxyCredentials{"alice", "s3cret"}),
                               "127.0.0.1", dest.port(), kTimeout);
    ASSERT_TRUE(ok.has_value()) << ok.error();
    expect_echo(*ok);

    auto wrong = app::connect_via(io.get_executor(), route(ProxyKind::Http, proxy.port(), ProxyCredentials{"alice", "nope"}),
                                  "127.0.0.1", dest.port(), kTimeout);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().find("nope"), std::string::npos);
    auto none = app::connect_via(io.get_executor(), route(ProxyKind::Http, proxy.port()), "127.0.0.1", dest.port(), kTimeout);
    EXPECT_FALSE(none.has_value());
}

TEST_F(Tunnel, Socks5ThroughMicrosocks) {
    EchoServer dest;
    {
        testing::MicroSocks open_proxy(std::nullopt);
        ASSERT_TRUE(open_proxy.ready());
        auto s = app::connect_via(io.get_executor(), route(ProxyKind::Socks5, open_proxy.port()), "127.0.0.1",
                                  dest.port(), kTimeout);
        ASSERT_TRUE(s.has_value()) << s.error();
        expect_echo(*s);
    }
    testing::MicroSocks proxy(testing::ProxyLogin{"bob", "hunter2"});
    ASSERT_TRUE(proxy.ready());
    auto ok = app::connect_via(io.get_executor(), route(ProxyKind::Socks5, proxy.port(), ProxyCredentials{"bob", "hunter2"}),
                               "127.0.0.1", dest.port(), kTimeout);
    ASSERT_TRUE(ok.has_value()) << ok.error();
    expect_echo(*ok);
    auto wrong = app::connect_via(io.get_executor(), route(ProxyKind::Socks5, proxy.port(), ProxyCredentials{"bob", "x"}),
                                  "127.0.0.1", dest.port(), kTimeout);
    EXPECT_FALSE(wrong.has_value());
    auto none = app::connect_via(io.get_executor(), route(ProxyKind::Socks5, proxy.port()), "127.0.0.1", dest.port(), kTimeout);
    EXPECT_FALSE(none.has_value());
}

TEST_F(Tunnel, ProxyConnectTakesTheRouteOfTheDestination) {
    EchoServer dest;
    testing::TinyProxy proxy(std::nullopt, {dest.port()});
    ASSERT_TRUE(proxy.ready());
    // A 127.0.0.1 destination stands for an outside one.
    app::net_routes().set_local_destination_rule([](std::string_view host) { return host == "localhost"; });
    app::set_current_network_config({"manual", "http://127.0.0.1:" + std::to_string(proxy.port())});
    auto s = app::proxy_connect(io.get_executor(), "127.0.0.1", dest.port(), kTimeout);
    app::net_routes().set_local_destination_rule(nullptr);
    ASSERT_TRUE(s.has_value()) << s.error();
    expect_echo(*s);
    EXPECT_NE(proxy.log().find("CONNECT"), std::string::npos);
}

TEST_F(Tunnel, DeadManualProxyIsAFailureWithoutFallback) {
    EchoServer dest;
    auto dead = testing::closed_loopback_port();
    auto s = app::connect_via(io.get_executor(), route(ProxyKind::Http, dead), "127.0.0.1", dest.port(), kTimeout);
    EXPECT_FALSE(s.has_value());
    EXPECT_EQ(dest.server.accepted(), 0u);
}

// --- byte-level cases against scripted proxies ---------------------------

// A scripted HTTP proxy: records the request head, then sends `answer`.
struct ScriptedConnectProxy {
    std::string answer;
    std::mutex mu;
    std::string seen;
    LoopbackServer server{[this](int fd) {
        std::string head = read_until(fd, "\r\n\r\n");
        {
            std::lock_guard lock(mu);
            seen = head;
        }
        write_all(fd, answer);
        read_exactly(fd, 1);  // hold the connection until the client is done
    }};
    explicit ScriptedConnectProxy(std::string a) : answer(std::move(a)) {}
    std::string request() {
        std::lock_guard lock(mu);
        return seen;
    }
};

TEST_F(Tunnel, ConnectRequestIsByteExactAndNothingAfterTheHeadIsConsumed) {
    ScriptedConnectProxy proxy("HTTP/1.1 200 Connection established\r\n\r\nFIRST-BYTES");
    auto s = app::connect_via(io.get_executor(), route(ProxyKind::Http, proxy.server.port(), ProxyCredentials{"user", "pass"}),
                              "api.example.com", 443, kTimeout);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(read_n(*s, 11), "FIRST-BYTES");
    EXPECT_EQ(proxy.request(),
              "CONNECT api.example.com:443 HTTP/1.1\r\nHost: api.example.com:443\r\n"
              "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
}

TEST_F(Tunnel, ConnectAuthorisationLineForms) {
    struct Case {
        std::optional<ProxyCredentials> creds;
        std::string line;
    } cases[] = {
        {std::nullopt, ""},
        {ProxyCredentials{"", ""}, "Proxy-Authorization: Basic Og==\r\n"},
        {ProxyCredentials{"user", ""}, "Proxy-Authorization: Basic dXNlcjo=\r\n"},
    };
    for (const auto& c : cases) {
        ScriptedConnectProxy proxy("HTTP/1.1 200 OK\r\n\r\n");
        auto s = app::connect_via(io.get_executor(), route(ProxyKind::Http, proxy.server.port(), c.creds), "h.example", 80,
                                  kTimeout);
        ASSERT_TRUE(s.has_value()) << s.error();
        EXPECT_EQ(proxy.request(), "CONNECT h.example:80 HTTP/1.1\r\nHost: h.example:80\r\n" + c.line + "\r\n");
    }
}

TEST_F(Tunnel, ConnectRepliesDecideSuccess) {
    struct Case {
        std::string answer;
        bool ok;
    } cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", true},
        {"HTTP/1.0 204 No Content\r\nX-Extra: 1\r\n\r\n", true},
        {"HTTP/1.1 299\r\n\r\n", true},
        {" HTTP/1.1 \t 200\r\n\r\n", true},  // tokens split at any run of white space
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", false},
        {"HTTP/1.1 302 Found\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\n", false},  // closed before the empty line
        {"HTTP/1.1\r\n\r\n", false},     // a single token
        {"", false},
        {"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n", false},  // head too long
    };
    for (const auto& c : cases) {
        ScriptedConnectProxy proxy(c.answer);
        auto s = app::connect_via(io.get_executor(), route(ProxyKind::Http, proxy.server.port()), "h.example", 443,
                                  std::chrono::milliseconds(500));
        EXPECT_EQ(s.has_value(), c.ok) << c.answer.substr(0, 60);
    }
}

TEST_F(Tunnel, AHeadWithinTheLimitAfterManyHeadersStillSucceeds) {
    std::string answer = "HTTP/1.1 200 OK\r\n";
    while (answer.size() < 8000) answer += "X-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    answer += "\r\n";
    ASSERT_LE(answer.size(), 8192u + 4u);
    ScriptedConnectProxy proxy(answer);
    auto s = app::connect_via(io.get_executor(), route(ProxyKind::Http, proxy.server.port()), "h.example", 443, kTimeout);
    EXPECT_TRUE(s.has_value());
}

// A scripted SOCKS5 proxy: runs `script` with the client's socket; what the
// script reads is recorded as it goes.
struct Recorder {
    std::mutex mu;
    std::string seen;
    void operator+=(const std::string& bytes) {
        std::lock_guard lock(mu);
        seen += bytes;
    }
};

struct ScriptedSocks {
    std::function<void(int, Recorder&)> script;
    Recorder recorder;
    LoopbackServer server{[this](int fd) { script(fd, recorder); }};
    explicit ScriptedSocks(std::function<void(int, Recorder&)> s) : script(std::move(s)) {}
    std::string bytes() {
        std::lock_guard lock(recorder.mu);
        return recorder.seen;
    }
};

std::string b(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s += static_cast<char>(x);
    return s;
}

TEST_F(Tunnel, Socks5HandshakeIsByteExact) {
    ScriptedSocks proxy([](int fd, Recorder& got) {
        got += read_exactly(fd, 4);  // greeting with two methods
        write_all(fd, b({5, 2}));
        got += read_exactly(fd, 1 + 1 + 3 + 1 + 4);  // 01 len "bob" len "pass"
        write_all(fd, b({1, 0}));
        got += read_exactly(fd, 5 + 9 + 2);  // 05 01 00 03 len "h.example" port
        write_all(fd, b({5, 0, 0, 3, 0}) + b({0x12, 0x34}) + "XY");  // bound: empty name, port
        read_exactly(fd, 1);
    });
    auto s = app::connect_via(io.get_executor(), route(ProxyKind::Socks5, proxy.server.port(), ProxyCredentials{"bob", "pass"}),
                              "h.example", 443, kTimeout);
    ASSERT_TRUE(s.has_value()) << s.error();
    // Address type 03 with length 0: exactly three more bytes were read.
    EXPECT_EQ(read_n(*s, 2), "XY");
    EXPECT_EQ(proxy.bytes(), b({5, 2, 0, 2}) + b({1, 3}) + "bob" + b({4}) + "pass" + b({5, 1, 0, 3, 9}) + "h.example" +
                                 b({0x01, 0xbb}));
}

TEST_F(Tunnel, Socks5MethodAndReplyCases) {
    auto greet_then = [](std::string method_reply, std::string connect_reply) {
        return [=](int fd, Recorder& got) {
            got += read_exactly(fd, 3);
            write_all(fd, method_reply);
            if (method_reply == b({5, 0})) {
                got += read_until(fd, std::string("\x01\xbb", 2));
                write_all(fd, connect_reply);
            }
            read_exactly(fd, 1);
        };
    };
    struct Case {
        const char* name;
        std::string method;
        std::string reply;
        bool ok;
    } cases[] = {
        {"ipv4 bound address", b({5, 0}), b({5, 0, 0, 1, 10, 0, 0, 1, 0, 80}), true},
        {"ipv6 bound address", b({5, 0}), b({5, 0, 0, 4}) + std::string(18, '\0'), true},
        {"name bound address", b({5, 0}), b({5, 0, 0, 3, 3}) + "abc" + b({0, 80}), true},
        {"connection refused", b({5, 0}), b({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), false},
        {"unknown address type", b({5, 0}), b({5, 0, 0, 7, 0, 0}), false},
        {"cut bound address", b({5, 0}), b({5, 0, 0, 1, 10, 0}), false},
        {"no acceptable method", b({5, 0xff}), "", false},
        {"user/password without credentials", b({5, 2}), "", false},
        {"wrong version", b({4, 0}), "", false},
    };
    for (const auto& c : cases) {
        ScriptedSocks proxy(greet_then(c.method, c.reply));
        auto s = app::connect_via(io.get_executor(), route(ProxyKind::Socks5, proxy.server.port()), "h.example", 443,
                                  std::chrono::milliseconds(500));
        EXPECT_EQ(s.has_value(), c.ok) << c.name;
        EXPECT_EQ(proxy.bytes().substr(0, 3), b({5, 1, 0})) << c.name;
    }
}

TEST_F(Tunnel, Socks5ProxyPickingNoAuthenticationIsUsedWithoutIt) {
    ScriptedSocks proxy([](int fd, Recorder& got) {
        got += read_exactly(fd, 4);
        write_all(fd, b({5, 0}));
        got += read_exactly(fd, 5 + 9 + 2);
        write_all(fd, b({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
        read_exactly(fd, 1);
    });
    auto s = app::connect_via(io.get_executor(), route(ProxyKind::Socks5, proxy.server.port(), ProxyCredentials{"u", "p"}),
                              "h.example", 443, kTimeout);
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(proxy.bytes(), b({5, 2, 0, 2}) + b({5, 1, 0, 3, 9}) + "h.example" + b({0x01, 0xbb}));
}

TEST_F(Tunnel, A256ByteHostFailsOnSocks5AfterTheGreetingButNotOnConnect) {
    std::string host(252, 'a');
    host += ".com";
    ASSERT_EQ(host.size(), 256u);

    ScriptedSocks socks([](int fd, Recorder& got) {
        got += read_exactly(fd, 3);
        write_all(fd, b({5, 0}));
        got += read_exactly(fd, 1);  // end of stream: nothing more arrives
    });
    auto s = app::connect_via(io.get_executor(), route(ProxyKind::Socks5, socks.server.port()), host, 443, kTimeout);
    EXPECT_FALSE(s.has_value());
    EXPECT_EQ(socks.bytes(), b({5, 1, 0}));

    ScriptedConnectProxy http("HTTP/1.1 200 OK\r\n\r\n");
    auto c = app::connect_via(io.get_executor(), route(ProxyKind::Http, http.server.port()), host, 443, kTimeout);
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_EQ(http.request().substr(0, 8 + 256), "CONNECT " + host);
}

TEST_F(Tunnel, SilentProxyTimesOutPerRead) {
    // The proxy reads until the client leaves and never answers: only the
    // read time-out ends the wait.
    LoopbackServer silent([](int fd) { read_exactly(fd, 100000); });
    auto s = app::connect_via(io.get_executor(), route(ProxyKind::Http, silent.port()), "h.example", 443,
                              std::chrono::milliseconds(200));
    EXPECT_FALSE(s.has_value());
}

TEST_F(Tunnel, HostsWithLineBreaksAreRefused) {
    ScriptedConnectProxy proxy("HTTP/1.1 200 OK\r\n\r\n");
    auto s = app::connect_via(io.get_executor(), route(ProxyKind::Http, proxy.server.port()),
                              "h.example:443 HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET", 443, kTimeout);
    EXPECT_FALSE(s.has_value());
    EXPECT_EQ(proxy.server.accepted(), 0u);
}

}  // namespace
}  // namespace qivo
