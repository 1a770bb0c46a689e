#include <gtest/gtest.h>

#include <sys/socket.h>

#include <stop_token>
#include <thread>

#include "app/net_proxy.hpp"
#include "app/proxy_client.hpp"
#include "core/clock.hpp"
#include "platform/registry.hpp"
#include "support/loopback_server.hpp"
#include "support/proxy_peers.hpp"
#include "support/self_signed_tls_server.hpp"

namespace qivo {
namespace {

using app::NetworkConfig;
using testing::LoopbackHttpServer;
using testing::LoopbackServer;
using testing::Reply;
using testing::reply;
using testing::SeenRequest;

constexpr std::string_view kProxyInternet = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The process-wide routes on a scripted registry and a manual clock; put
// back to their defaults afterwards.
struct GlobalRoutes : ::testing::Test {
    std::shared_ptr<platform::HeadlessRegistry> registry = std::make_shared<platform::HeadlessRegistry>();
    ManualClock clock;

    void SetUp() override {
        auto& r = app::net_routes();
        r.set_registry(registry);
        r.set_clock(&clock);
        app::set_current_network_config(NetworkConfig{"off", ""});
        app::reset_route_caches();
    }
    void TearDown() override {
        auto& r = app::net_routes();
        r.set_registry(nullptr);
        r.set_clock(nullptr);
        r.set_local_destination_rule(nullptr);
        app::set_current_network_config(NetworkConfig{});
        app::reset_route_caches();
    }
    // Lets a 127.0.0.1 server stand for an outside destination.
    void loopback_counts_as_outside() {
        app::net_routes().set_local_destination_rule([](std::string_view host) { return host == "localhost"; });
    }
};

Reply raw(std::string bytes) {
    Reply r;
    r.raw = std::move(bytes);
    return r;
}

TEST_F(GlobalRoutes, DirectRequestsCarryMethodHeadersQueryAndBody) {
    LoopbackHttpServer server([](const SeenRequest& req) {
        return reply(201, req.method + " " + req.target, {{"X-Answer", "42"}});
    });
    auto get = app::proxied_get(server.url("/v1/items")).query("q", "a b&c").query("n", "1").header("X-Trace", "t1").send();
    ASSERT_TRUE(get.has_value()) << get.error().text();
    EXPECT_EQ(get->status, 201);
    EXPECT_EQ(get->body, "GET /v1/items?q=a%20b%26c&n=1");
    EXPECT_EQ(get->header("x-answer"), "42");

    auto post = app::proxied_post(server.url("/post")).json_body(R"({"a":1})").send();
    ASSERT_TRUE(post.has_value()) << post.error().text();
    auto patch = app::proxied_request("PATCH", server.url("/patch")).body("x=1").send();
    ASSERT_TRUE(patch.has_value()) << patch.error().text();
    auto del = app::proxied_request("DELETE", server.url("/item/7")).send();
    ASSERT_TRUE(del.has_value()) << del.error().text();

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].header("X-Trace"), "t1");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, R"({"a":1})");
    EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[2].method, "PATCH");
    EXPECT_EQ(seen[2].body, "x=1");
    EXPECT_EQ(seen[3].method, "DELETE");
    EXPECT_EQ(seen[3].target, "/item/7");
    // One pooled connection served them all.
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(GlobalRoutes, GzipAndBrotliBodiesAreDecoded) {
    static const char gzip_body[] =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\xaf\xca\x2c\x50\x48\xca\x4f\xa9"
        "\x54\x48\x21\x4b\x04\x00\xbd\xba\xfd\x5e\x48\x00\x00\x00";
    static const char brotli_body[] =
        "\x1b\x26\x00\x00\x04\x74\x63\xa9\x2e\xe7\x73\x83\x20\x1c\xc4\x62\x49\xb2\x54\x49\x14\x97\x93\xd1\xe6\xa6\x51"
        "\xfc\x3c";
    LoopbackHttpServer server([](const SeenRequest& req) {
        if (req.target == "/gz") return reply(200, std::string(gzip_body, 41), {{"Content-Encoding", "gzip"}});
        return reply(200, std::string(brotli_body, 29), {{"Content-Encoding", "br"}});
    });
    auto gz = app::proxied_get(server.url("/gz")).send();
    ASSERT_TRUE(gz.has_value()) << gz.error().text();
    std::string expected_gz;
    for (int i = 0; i < 4; ++i) expected_gz += "decoded gzip body ";
    EXPECT_EQ(gz->body, expected_gz);
    auto br = app::proxied_get(server.url("/br")).send();
    ASSERT_TRUE(br.has_value()) << br.error().text();
    EXPECT_EQ(br->body, "decoded brotli body decoded brotli body");

    auto accept = server.requests().at(0).header("Accept-Encoding").value_or("");
    EXPECT_NE(accept.find("gzip"), std::string::npos);
    EXPECT_NE(accept.find("br"), std::string::npos);
}

TEST_F(GlobalRoutes, ABodyCapCountsDecodedBytes) {
    // 41 bytes on the wire, 72 once decoded.
    static const char gzip_body[] =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\xaf\xca\x2c\x50\x48\xca\x4f\xa9"
        "\x54\x48\x21\x4b\x04\x00\xbd\xba\xfd\x5e\x48\x00\x00\x00";
    LoopbackHttpServer server([](const SeenRequest& req) {
        if (req.target == "/gz") return reply(200, std::string(gzip_body, 41), {{"Content-Encoding", "gzip"}});
        return reply(200, std::string(72, 'x'));
    });
    auto over = app::proxied_get(server.url("/gz")).max_body(50).send();
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, "BodyTooLarge");
    EXPECT_EQ(over.error().text(), "BodyTooLarge: the response body is larger than 50 bytes");
    auto exact = app::proxied_get(server.url("/gz")).max_body(72).send();
    ASSERT_TRUE(exact.has_value()) << exact.error().text();
    EXPECT_EQ(exact->body.size(), 72u);
    EXPECT_FALSE(app::proxied_get(server.url("/plain")).max_body(71).send().has_value());
}

TEST_F(GlobalRoutes, ABodyPrefixKeepsTheHeadOfALongerBody) {
    LoopbackHttpServer server([](const SeenRequest& req) {
        std::string body(10'000, 'a');
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
        return reply(req.target == "/short" ? 200 : 206, req.target == "/short" ? body.substr(0, 72) : body);
    });
    auto head = app::proxied_get(server.url("/long")).body_prefix(1'000).send();
    ASSERT_TRUE(head.has_value()) << head.error().text();
    EXPECT_EQ(head->status, 206);
    ASSERT_EQ(head->body.size(), 1'000u);
    EXPECT_EQ(head->body.substr(990), "cdefghijkl");
    auto whole = app::proxied_get(server.url("/short")).body_prefix(1'000).send();
    ASSERT_TRUE(whole.has_value()) << whole.error().text();
    EXPECT_EQ(whole->body.size(), 72u);
}

// The read time-out ends a transfer on which nothing arrives, with no
// overall time-out set: the peer never answers, so the request returns only
// through it.
TEST_F(GlobalRoutes, AReadTimeOutEndsAStalledTransfer) {
    testing::SilentHttpServer silent;
    app::AgentConfig config;
    config.read_timeout = std::chrono::milliseconds(1'000);
    auto agent = config.build();
    ASSERT_TRUE(agent.has_value()) << agent.error();
    auto r = (*agent)->request("GET", silent.url() + "/stalled").send();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, "Io") << r.error().text();
    EXPECT_EQ(silent.requests(), 1);
}

TEST_F(GlobalRoutes, FailuresBeforeAResponseAreNamedByKind) {
    LoopbackHttpServer server([](const SeenRequest& req) {
        if (req.target == "/loop") return reply(302, "", {{"Location", "/loop"}});
        if (req.target.starts_with("/hop/")) {
            int n = std::stoi(req.target.substr(5));
            if (n == 0) return reply(200, "arrived");
            return reply(302, "", {{"Location", "/hop/" + std::to_string(n - 1)}});
        }
        if (req.target == "/close") return raw("");
        if (req.target == "/garbage") return raw("this is not http\r\n\r\n");
        if (req.target == "/bad-header") return raw("HTTP/1.1 200 OK\r\nContent-Length: nope\r\n\r\nbody");
        if (req.target == "/stall") {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return reply(200, "late");
        }
        return reply(200, "ok");
    });
    LoopbackServer plain([](int fd) { testing::write_all(fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); });
    auto dead = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port()) + "/";
    struct Case {
        std::string url;
        std::string kind;
    } cases[] = {
        {dead, "ConnectionFailed"},
        {"ftp://127.0.0.1/file", "UnknownScheme"},
        {"http://[::1/", "InvalidUrl"},
        {server.url("/loop"), "TooManyRedirects"},
        {server.url("/hop/6"), "TooManyRedirects"},
        {server.url("/close"), "Io"},
        {server.url("/garbage"), "BadStatus"},
        {server.url("/bad-header"), "BadHeader"},
        {server.url("/stall"), "Io"},
        {"https://127.0.0.1:" + std::to_string(plain.port()) + "/", "ConnectionFailed"},  // no TLS there
    };
    for (const auto& c : cases) {
        auto r = app::proxied_get(c.url).timeout(std::chrono::milliseconds(400)).send();
        ASSERT_FALSE(r.has_value()) << c.url << " answered " << r->status;
        EXPECT_EQ(r.error().kind, c.kind) << c.url << ": " << r.error().message;
    }
    // Five redirects are followed.
    auto five = app::proxied_get(server.url("/hop/5")).send();
    ASSERT_TRUE(five.has_value()) << five.error().text();
    EXPECT_EQ(five->body, "arrived");
}

// A request waiting on a server that never answers ends once its stop is
// requested, long before its own time-out; after the stop none goes out.
TEST_F(GlobalRoutes, AStoppedRequestEndsAsCancelled) {
    testing::SilentHttpServer silent;
    const std::string url = silent.url() + "/beacon";
    std::stop_source stop;
    std::thread stopper([&] {
        while (silent.requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request_stop();
    });
    auto result = app::proxied_post(url).body("{}").timeout(std::chrono::seconds(60)).stop_on(stop.get_token()).send();
    stopper.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "Io: the request was cancelled");

    auto after = app::proxied_post(url).body("{}").stop_on(stop.get_token()).send();
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().text(), "Io: the request was cancelled");
    EXPECT_EQ(silent.requests(), 1);
}

TEST_F(GlobalRoutes, TlsCertificatesAreAlwaysVerified) {
    testing::SelfSignedTlsServer tls;
    std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/";
    auto direct = app::proxied_get(url).send();
    ASSERT_FALSE(direct.has_value()) << "a self-signed certificate was accepted";
    EXPECT_EQ(direct.error().kind, "ConnectionFailed");
    EXPECT_NE(direct.error().message.find("certificate"), std::string::npos) << direct.error().message;

    // An agent built from a caller's configuration verifies too.
    auto agent = app::proxied_agent_for(url).build();
    ASSERT_TRUE(agent.has_value());
    auto own = (*agent)->request("GET", url).send();
    ASSERT_FALSE(own.has_value());
    EXPECT_EQ(own.error().kind, "ConnectionFailed");
    EXPECT_EQ(tls.handshakes(), 0u);
}

TEST_F(GlobalRoutes, ProxyAgentsShareOneSlot) {
    loopback_counts_as_outside();
    app::set_current_network_config({"manual", "http://10.9.9.1:3128"});
    auto a = app::agent_for_url("https://api.example.com/x");
    auto b = app::agent_for_url("https://cdn.example.org/y");
    EXPECT_EQ(a, b);
    ASSERT_TRUE(a->config().proxy.has_value());
    EXPECT_EQ(a->config().proxy->address(), "10.9.9.1:3128");
    EXPECT_EQ(app::agent_for_url("http://localhost/"), app::direct_agent());

    app::set_current_network_config({"manual", "socks5://10.9.9.2:1080"});
    auto c = app::agent_for_url("https://api.example.com/x");
    EXPECT_NE(c, a);
    EXPECT_EQ(c->config().proxy->kind, app::ProxyKind::Socks5);
    // Back to the first route: the slot held only the latest, so a new agent.
    app::set_current_network_config({"manual", "http://10.9.9.1:3128"});
    auto d = app::agent_for_url("https://api.example.com/x");
    EXPECT_NE(d, a);
    EXPECT_EQ(d, app::agent_for_url("https://api.example.com/z"));

    // A proxy the transfer cannot take is left out: the direct agent.
    app::set_current_network_config({"manual", "http://bad host:3128"});
    EXPECT_EQ(app::agent_for_url("https://api.example.com/x"), app::direct_agent());
    EXPECT_FALSE(app::proxied_agent_for("https://api.example.com/x").proxy.has_value());
    app::set_current_network_config({"manual", "http://10.9.9.3:3128"});
    EXPECT_EQ(app::proxied_agent_for("https://api.example.com/x").proxy->address(), "10.9.9.3:3128");
}

TEST_F(GlobalRoutes, RequestsGoThroughAnHttpProxyWithBasicAuthorisation) {
    LoopbackHttpServer server;
    testing::TinyProxy proxy(testing::ProxyLogin{"alice", "s3cret"}, {});
    ASSERT_TRUE(proxy.ready());
    loopback_counts_as_outside();
    std::string base = "http://alice:s3cret@127.0.0.1:" + std::to_string(proxy.port());
    app::set_current_network_config({"manual", base});

    auto ok = app::proxied_get(server.url("/through")).send();
    ASSERT_TRUE(ok.has_value()) << ok.error().text();
    EXPECT_EQ(ok->status, 200);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].header("Proxy-Authorization").has_value());
    EXPECT_NE(proxy.log().find("/through"), std::string::npos);

    // A wrong password: the proxy answers plain HTTP itself (tinyproxy with
    // 401) and refuses the tunnel for HTTPS; the password shows in no error
    // text.
    app::set_current_network_config({"manual", "http://alice:wrong-pw@127.0.0.1:" + std::to_string(proxy.port())});
    auto refused = app::proxied_get(server.url("/refused")).send();
    ASSERT_TRUE(refused.has_value()) << refused.error().text();
    EXPECT_EQ(refused->status, 401);
    auto tunnel = app::proxied_get("https://127.0.0.1:" + std::to_string(server.port()) + "/").send();
    ASSERT_FALSE(tunnel.has_value());
    EXPECT_EQ(tunnel.error().kind, "ProxyUnauthorized");
    EXPECT_EQ(tunnel.error().text().find("wrong-pw"), std::string::npos);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(GlobalRoutes, RequestsGoThroughASocks5ProxyWithUserAndPassword) {
    LoopbackHttpServer server;
    testing::MicroSocks proxy(testing::ProxyLogin{"bob", "hunter2"});
    ASSERT_TRUE(proxy.ready());
    loopback_counts_as_outside();
    app::set_current_network_config({"manual", "socks5://bob:hunter2@127.0.0.1:" + std::to_string(proxy.port())});
    auto ok = app::proxied_get(server.url("/socks")).send();
    ASSERT_TRUE(ok.has_value()) << ok.error().text();
    EXPECT_EQ(ok->body, "ok");

    app::set_current_network_config({"manual", "socks5://bob:nope-pw@127.0.0.1:" + std::to_string(proxy.port())});
    auto refused = app::proxied_get(server.url("/socks")).send();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, "ProxyUnauthorized") << refused.error().message;
    EXPECT_EQ(refused.error().text().find("nope-pw"), std::string::npos);

    auto dead = testing::closed_loopback_port();
    app::set_current_network_config({"manual", "socks5://bob:x@127.0.0.1:" + std::to_string(dead)});
    auto gone = app::proxied_get(server.url("/socks")).send();
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().kind, "ProxyConnect");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(GlobalRoutes, DeadSystemProxyFirstProbesThenGoesDirectForTheWindow) {
    LoopbackHttpServer server;
    auto dead = testing::closed_loopback_port();
    registry->set(platform::Hive::CurrentUser, kProxyInternet, "ProxyEnable", std::uint32_t{1});
    registry->set(platform::Hive::CurrentUser, kProxyInternet, "ProxyServer", "127.0.0.1:" + std::to_string(dead));
    loopback_counts_as_outside();
    app::set_current_network_config({"system", ""});
    app::reset_route_caches();

    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        auto r = app::proxied_get(server.url("/direct")).send();
        ASSERT_TRUE(r.has_value()) << r.error().text();
        EXPECT_EQ(r->status, 200);
        clock.advance(std::chrono::seconds{20});  // 40 s in by the third request
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[net_proxy] proxy 127.0.0.1:" + std::to_string(dead) +
                       " unreachable \xe2\x80\x94 using direct connections for 60s\n");
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[0].target, "/direct");  // origin form: no proxy in between
}

}  // namespace
}  // namespace qivo
