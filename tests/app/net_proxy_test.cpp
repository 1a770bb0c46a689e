#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/net_proxy.hpp"
#include "app/remote_config.hpp"
#include "core/clock.hpp"
#include "platform/registry.hpp"
#include "support/loopback_server.hpp"

namespace qivo {
namespace {

using app::NetRoutes;
using app::NetworkConfig;
using app::ProxyKind;
using app::ProxyRoute;
using platform::HeadlessRegistry;
using platform::Hive;

constexpr std::string_view kInternet = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::string describe(const std::optional<ProxyRoute>& r) {
    if (!r) return "invalid";
    std::string s = r->kind == ProxyKind::Socks5 ? "socks5 " : "http ";
    s += r->address();
    if (r->credentials) s += " user=[" + r->credentials->user + "] pass=[" + r->credentials->password + "]";
    return s;
}

TEST(ProxyUrl, ParsesTheManualForms) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"  10.0.0.5:3128//  ", "http 10.0.0.5:3128"},
        {"http://10.0.0.5:3128", "http 10.0.0.5:3128"},
        {"socks5://10.0.0.5:3128", "socks5 10.0.0.5:3128"},
        {"proxy.corp:+8080/", "http proxy.corp:8080"},
        {"http://alice:pw@proxy:8080", "http proxy:8080 user=[alice] pass=[pw]"},
        {"alice:pa:ss@proxy:8080", "http proxy:8080 user=[alice] pass=[pa:ss]"},
        {"alice:p@ss@proxy:8080", "http proxy:8080 user=[alice] pass=[p@ss]"},
        {":@proxy:1", "http proxy:1 user=[] pass=[]"},
        {"proxy:0", "http proxy:0"},
        {"proxy:65535", "http proxy:65535"},
        {"proxy:+000000000003128", "http proxy:3128"},
        // invalid forms
        {"https://10.0.0.5:3128", "invalid"},
        {"HTTP://10.0.0.5:3128", "invalid"},
        {"socks5h://10.0.0.5:1080", "invalid"},
        {"socks://10.0.0.5:1080", "invalid"},
        {"10.0.0.5", "invalid"},
        {"10.0.0.5:", "invalid"},
        {"10.0.0.5:65536", "invalid"},
        {"10.0.0.5:-1", "invalid"},
        {"10.0.0.5:++1", "invalid"},
        {"10.0.0.5:99999999999999999999", "invalid"},
        {"10.0.0.5:3128/path", "invalid"},
        {":3128", "invalid"},
        {"alice@proxy:8080", "invalid"},
        {"[::1]:8080", "invalid"},
        {"", "invalid"},
        {"   ", "invalid"},
        {"///", "invalid"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(app::parse_proxy_url(c.text)), c.expected) << c.text;
}

TEST(ProxyUrl, ReadsTheSystemProxyServerValue) {
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {"10.0.0.9:3128", "http 10.0.0.9:3128"},
        {"http=10.0.0.1:8080;https=10.0.0.2:8443", "http 10.0.0.2:8443"},
        {"socks=10.0.0.3:1080", "socks5 10.0.0.3:1080"},
        {"socks=http://10.0.0.3:1080", "socks5 10.0.0.3:1080"},
        {"http=10.0.0.1:8080;socks=10.0.0.3:1080", "http 10.0.0.1:8080"},
        {"ftp=10.0.0.4:21", "invalid"},
        {"https=bad;http=10.0.0.1:8080", "invalid"},
        {" http = 10.0.0.1:8080 ; https= ", "http 10.0.0.1:8080"},
        {"http=10.0.0.1:1;http=10.0.0.5:2", "http 10.0.0.5:2"},
        {"HTTP=10.0.0.1:8080", "invalid"},
        {"http;https=10.0.0.2:8443", "http 10.0.0.2:8443"},
        {"   ", "invalid"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(app::parse_proxy_server_value(c.value)), c.expected) << c.value;
}

// Routes built on a scripted registry and a clock the test moves.
struct RoutesFixture : ::testing::Test {
    std::shared_ptr<HeadlessRegistry> registry = std::make_shared<HeadlessRegistry>();
    ManualClock clock;
    NetRoutes routes;

    void SetUp() override {
        routes.set_registry(registry);
        routes.set_clock(&clock);
    }
    void system_proxy(std::optional<std::uint32_t> enable, std::optional<std::string> server) {
        if (enable)
            registry->set(Hive::CurrentUser, kInternet, "ProxyEnable", *enable);
        else
            registry->remove(Hive::CurrentUser, kInternet, "ProxyEnable");
        if (server)
            registry->set(Hive::CurrentUser, kInternet, "ProxyServer", *server);
        else
            registry->remove(Hive::CurrentUser, kInternet, "ProxyServer");
        routes.reset_route_caches();
    }
};

TEST_F(RoutesFixture, LocalDestinationsAlwaysGoDirect) {
    routes.set_current_network_config({"manual", "http://10.9.9.9:3128"});
    struct Case {
        const char* host;
        bool direct;
    } cases[] = {
        {"localhost", true},     {"LocalHost", true},      {"127.0.0.1", true},     {"127.5.5.5", true},
        {"10.1.2.3", true},      {"192.168.1.20", true},   {"172.16.0.1", true},    {"172.31.0.1", true},
        {"169.254.10.1", true},  {"[::1]", true},          {"::1", true},           {"fc00::1", true},
        {"fd12:3456::1", true},  {"fe80::1", true},        {"febf::1", true},       {"intranet", true},
        {"printer.local", true}, {"Printer.LOCAL", true},  {"", true},              {"[]", true},
        {"172.32.0.1", false},   {"172.15.0.1", false},    {"11.0.0.1", false},     {"192.169.0.1", false},
        {"169.253.0.1", false},  {"api.example.com", false}, {"2001:db8::1", false}, {"fec0::1", false},
        {"local.example", false},
    };
    for (const auto& c : cases) {
        auto r = routes.route_for_host(c.host);
        EXPECT_EQ(!r.has_value(), c.direct) << c.host;
        if (r) {
            EXPECT_EQ(r->host, "10.9.9.9");
        }
    }
}

TEST_F(RoutesFixture, ModeDecidesTheRouteOfOutsideHosts) {
    auto live = std::make_unique<testing::LoopbackServer>([](int) {});
    std::string live_proxy = "127.0.0.1:" + std::to_string(live->port());
    system_proxy(1, live_proxy);
    struct Case {
        const char* mode;
        const char* url;
        const char* expected;
    } cases[] = {
        {"off", "http://10.9.9.9:3128", "invalid"},
        {"manual", "socks5://u:p@10.9.9.9:1080", "socks5 10.9.9.9:1080 user=[u] pass=[p]"},
        {"manual", "not a proxy", "invalid"},
        {"system", "http://10.9.9.9:3128", ""},  // the system proxy
        {"Manual", "http://10.9.9.9:3128", ""},  // unknown modes act as "system"
    };
    for (const auto& c : cases) {
        routes.set_current_network_config({c.mode, c.url});
        std::string expected = *c.expected ? c.expected : "http " + live_proxy;
        EXPECT_EQ(describe(routes.route_for_host("api.example.com")), expected) << c.mode << " " << c.url;
    }
}

TEST(RouteForUrl, TakesTheHostFromTheAuthority) {
    struct Case {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://api.example.com/v1?x=1", "api.example.com"},
        {"https://api.example.com:8443/v1", "api.example.com"},
        {"https://api.example.com?x=1", "api.example.com"},
        {"wss://[::1]:8443/socket", "::1"},
        {"wss://[fe80::1/socket", "fe80::1"},
        {"https://example.com:abc/", "example.com:abc"},
        {"https://user@example.com/", "user@example.com"},
        {"https:///path", ""},
        {"example.com/path", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(app::url_host(c.url), c.host) << c.url;
}

TEST(NetProxy, LoopbackHostsAreTheMachinesOwnAddressesOnly) {
    struct Case {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true}, {"LocalHost", true}, {"127.0.0.1", true}, {"127.255.0.9", true}, {"::1", true},
        {"127.0.0.1.example.test", false}, {"127.example.test", false}, {"128.0.0.1", false},
        {"10.0.0.1", false}, {"::2", false}, {"", false}, {"localhost.example.test", false},
    };
    for (const auto& c : cases) EXPECT_EQ(app::is_loopback_host(c.host), c.loopback) << c.host;
}

TEST_F(RoutesFixture, UrlsRouteByTheirHost) {
    routes.set_current_network_config({"manual", "http://10.9.9.9:3128"});
    struct Case {
        const char* url;
        bool direct;
    } cases[] = {
        {"https://api.example.com/v1", false},
        {"https://api.example.com:8443/v1", false},
        {"http://localhost:8080/x", true},
        {"wss://[::1]:8443/", true},
        {"http://192.168.0.10/", true},
        {"https://box.local/", true},
        {"api.example.com/no-scheme", true},
        {"https:///only-path", true},
    };
    for (const auto& c : cases) EXPECT_EQ(!routes.route_for_url(c.url).has_value(), c.direct) << c.url;
}

TEST_F(RoutesFixture, SystemProxyNeedsProxyEnableOne) {
    struct Case {
        std::optional<std::uint32_t> enable;
        std::optional<std::string> server;
        std::string expected;
    } cases[] = {
        {1, "10.0.0.9:3128", "http 10.0.0.9:3128"},
        {0, "10.0.0.9:3128", "invalid"},
        {std::nullopt, "10.0.0.9:3128", "invalid"},
        {2, "10.0.0.9:3128", "invalid"},
        {1, std::nullopt, "invalid"},
        {1, "   ", "invalid"},
        // The value buffer holds 1023 units and the terminator.
        {1, std::string(1016, 'a') + ".x:3128", "http " + std::string(1016, 'a') + ".x:3128"},
        {1, std::string(1017, 'a') + ".x:3128", "invalid"},
    };
    for (const auto& c : cases) {
        system_proxy(c.enable, c.server);
        EXPECT_EQ(describe(routes.detect_system_proxy()), c.expected);
    }
}

TEST_F(RoutesFixture, SystemProxyReadingIsKeptForSixtySeconds) {
    system_proxy(1, "10.0.0.9:3128");
    EXPECT_EQ(describe(routes.detect_system_proxy()), "http 10.0.0.9:3128");
    registry->set(Hive::CurrentUser, kInternet, "ProxyServer", std::string("10.0.0.7:1"));
    clock.advance(std::chrono::seconds{59});
    EXPECT_EQ(describe(routes.detect_system_proxy()), "http 10.0.0.9:3128");
    clock.advance(std::chrono::seconds{1});
    EXPECT_EQ(describe(routes.detect_system_proxy()), "http 10.0.0.7:1");
    registry->set(Hive::CurrentUser, kInternet, "ProxyEnable", std::uint32_t{0});
    routes.reset_route_caches();
    EXPECT_EQ(describe(routes.detect_system_proxy()), "invalid");
}

TEST_F(RoutesFixture, DeadSystemProxyFallsBackDirectForTheWindow) {
    auto dead = testing::closed_loopback_port();
    system_proxy(1, "127.0.0.1:" + std::to_string(dead));
    routes.set_current_network_config({"system", ""});
    std::string expected_line = "[net_proxy] proxy 127.0.0.1:" + std::to_string(dead) +
                                " unreachable \xe2\x80\x94 using direct connections for 60s\n";

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(routes.route_for_host("api.example.com").has_value());
    EXPECT_FALSE(routes.route_for_host("cdn.example.org").has_value());
    clock.advance(std::chrono::seconds{59});
    EXPECT_FALSE(routes.route_for_host("api.example.com").has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected_line);

    // After the window the proxy is probed again.
    ::testing::internal::CaptureStderr();
    clock.advance(std::chrono::seconds{1});
    EXPECT_FALSE(routes.route_for_host("api.example.com").has_value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected_line);
}

TEST_F(RoutesFixture, ReachableVerdictIsKeptForTheWindow) {
    auto live = std::make_unique<testing::LoopbackServer>([](int) {});
    std::string proxy = "127.0.0.1:" + std::to_string(live->port());
    system_proxy(1, proxy);
    routes.set_current_network_config({"system", ""});
    EXPECT_EQ(describe(routes.route_for_host("api.example.com")), "http " + proxy);
    live.reset();  // the proxy goes away, the verdict stands for 60 s
    clock.advance(std::chrono::seconds{59});
    EXPECT_EQ(describe(routes.route_for_host("api.example.com")), "http " + proxy);
    clock.advance(std::chrono::seconds{2});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(routes.route_for_host("api.example.com").has_value());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("unreachable"), std::string::npos);
}

TEST_F(RoutesFixture, ModeLabel) {
    system_proxy(1, "10.0.0.9:3128");
    struct Case {
        const char* mode;
        bool system_proxy;
        const char* label;
    } cases[] = {
        {"manual", true, "manual"}, {"off", true, "off"},         {"system", true, "system+detected"},
        {"system", false, "system"}, {"bogus", true, "system+detected"},
    };
    for (const auto& c : cases) {
        system_proxy(c.system_proxy ? 1u : 0u, "10.0.0.9:3128");
        routes.set_current_network_config({c.mode, "garbage"});
        EXPECT_EQ(routes.proxy_mode_label(), c.label) << c.mode;
    }
}

TEST(NetworkStartup, DefaultFollowsTheRemoteFlag) {
    EXPECT_EQ(NetRoutes().current_network_config(), (NetworkConfig{"system", ""}));
    NetworkConfig stored{"manual", "nonsense"};
    EXPECT_EQ(app::startup_network_config(stored), stored);
    EXPECT_EQ(app::startup_network_config(std::nullopt), (NetworkConfig{"system", ""}));
    app::load_feature_flags(nlohmann::json::parse(R"({"feature_flags": {"proxy_system_default": false}})"));
    EXPECT_EQ(app::startup_network_config(std::nullopt), (NetworkConfig{"off", ""}));
    app::load_feature_flags(nlohmann::json::parse(R"({"feature_flags": {"proxy_system_default": true}})"));
}

}  // namespace
}  // namespace qivo
