#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "app/net_proxy.hpp"
#include "app/network_commands.hpp"
#include "app/proxy_client.hpp"
#include "app/remote_config.hpp"
#include "core/clock.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/registry.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "program/service_wiring.hpp"

namespace qivo {
namespace {

using app::NetworkConfig;
using nlohmann::json;
using testing::LoopbackHttpServer;
using testing::Reply;
using testing::SeenRequest;

constexpr std::string_view kNetworkInternet = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

TEST(ProxyPassword, FoundWhereTheUrlParserFindsIt) {
    struct Case {
        const char* url;
        const char* password;
        const char* masked;
    } cases[] = {
        {"http://alice:s3cret@proxy:8080", "s3cret", "http://alice:********@proxy:8080"},
        {"  socks5://bob:p:w@d@proxy:1080/ ", "p:w@d", "  socks5://bob:********@proxy:1080/ "},
        {"alice:s3cret@proxy:8080", "s3cret", "alice:********@proxy:8080"},
        {"https://u:pw@proxy:443", "pw", "https://u:********@proxy:443"},  // stored in "system" mode as typed
        {"http://alice:@proxy:8080", "", "http://alice:@proxy:8080"},
        {"http://alice@proxy:8080", "", "http://alice@proxy:8080"},
        {"http://proxy:8080", "", "http://proxy:8080"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string password = app::proxy_url_password(c.url);
        EXPECT_EQ(password, c.password) << c.url;
        if (auto route = app::parse_proxy_url(c.url); route && route->credentials) {
            EXPECT_EQ(route->credentials->password, password) << c.url;
        }
        std::string masked = password.empty() ? c.url : app::with_proxy_password(c.url, app::kPasswordMask);
        EXPECT_EQ(masked, c.masked) << c.url;
    }
}

// A sealer on a key file in a temporary folder, in place of the user's.
struct WithSealer : ::testing::Test {
    testing::TempDir dir;
    std::shared_ptr<platform::SecretSealer> before = platform::secret_sealer();
    void SetUp() override { platform::set_secret_sealer(std::make_shared<platform::KeyFileSealer>(dir / "seal.key")); }
    void TearDown() override {
        platform::set_secret_sealer(before);
        app::set_current_network_config({});
        app::reset_route_caches();
    }
};

TEST_F(WithSealer, StoredValueKeepsThePasswordSealedApart) {
    NetworkConfig config{"manual", "http://alice:s3cret@proxy.corp:3128"};
    auto stored = app::network_config_to_stored(config);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->dump().find("s3cret"), std::string::npos);
    EXPECT_EQ((*stored)["proxyMode"], "manual");
    EXPECT_EQ((*stored)["proxyUrl"], "http://alice:@proxy.corp:3128");
    EXPECT_TRUE((*stored)["proxyPassword"].get<std::string>().starts_with("qvs1:"));
    EXPECT_EQ(app::network_config_from_stored(*stored), config);

    // Without a password nothing is sealed.
    auto plain = app::network_config_to_stored({"system", "nonsense"});
    EXPECT_EQ(*plain, json::parse(R"({"proxyMode": "system", "proxyUrl": "nonsense"})"));
}

TEST_F(WithSealer, StoredValuesReadStrictly) {
    struct Case {
        const char* stored;
        std::optional<NetworkConfig> expected;
    } cases[] = {
        {R"({})", NetworkConfig{"system", ""}},
        {R"({"proxyMode": "off"})", NetworkConfig{"off", ""}},
        {R"({"proxyMode": "manual", "proxyUrl": "u:pw@h:1", "other": 5})", NetworkConfig{"manual", "u:pw@h:1"}},
        {R"({"proxyMode": "Bogus"})", NetworkConfig{"Bogus", ""}},  // used unchecked
        {R"({"proxyMode": 5})", std::nullopt},
        {R"({"proxyUrl": null})", std::nullopt},
        {R"(["manual", "h:1"])", NetworkConfig{"manual", "h:1"}},  // the array form of the record
        {R"("manual")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app::network_config_from_stored(json::parse(c.stored)), c.expected) << c.stored;

    // A password that does not open reads as empty (one line, naming the key).
    ::testing::internal::CaptureStderr();
    auto broken = app::network_config_from_stored(
        json::parse(R"({"proxyMode": "manual", "proxyUrl": "http://u:@h:1", "proxyPassword": "qvs1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(broken, (NetworkConfig{"manual", "http://u:@h:1"}));
    EXPECT_NE(err.find("network.proxyPassword"), std::string::npos);
}

TEST_F(WithSealer, GetConfigMasksTheStoredPassword) {
    auto registry = std::make_shared<platform::HeadlessRegistry>();
    app::net_routes().set_registry(registry);
    app::set_current_network_config({"manual", "http://alice:s3cret@proxy.corp:3128"});
    app::reset_route_caches();
    EXPECT_EQ(json::parse(write_json_text(app::network_get_config())), json::parse(R"({
        "config": {"proxyMode": "manual", "proxyUrl": "http://alice:********@proxy.corp:3128"},
        "detectedSystemProxy": null, "passwordStored": true})"));

    registry->set(platform::Hive::CurrentUser, kNetworkInternet, "ProxyEnable", std::uint32_t{1});
    registry->set(platform::Hive::CurrentUser, kNetworkInternet, "ProxyServer", std::string("socks=u:p@10.1.1.1:1080"));
    app::set_current_network_config({"off", ""});
    app::reset_route_caches();
    EXPECT_EQ(json::parse(write_json_text(app::network_get_config())), json::parse(R"({
        "config": {"proxyMode": "off", "proxyUrl": ""}, "detectedSystemProxy": "10.1.1.1:1080",
        "passwordStored": false})"));
    app::net_routes().set_registry(nullptr);
}

// --- saving and installing ----------------------------------------------------

// The application with its data folder and key file in a temporary folder.
struct NetworkSettings : WithSealer {
    bool data_env = [this] { return ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1) == 0; }();
    platform::HeadlessShell shell;
    app::App app{shell, *web::generate_context()};
    std::shared_ptr<platform::HeadlessRegistry> registry = std::make_shared<platform::HeadlessRegistry>();

    void SetUp() override {
        WithSealer::SetUp();
        app::net_routes().set_registry(registry);
    }
    void TearDown() override {
        app::net_routes().set_registry(nullptr);
        ::unsetenv("XDG_DATA_HOME");
        WithSealer::TearDown();
    }
    std::filesystem::path settings_file() const { return dir / "data" / "app.qivo" / "qivo.json"; }
    json settings() const {
        std::ifstream in(settings_file());
        return json::parse(in);
    }
    void write_settings(std::string_view text) const {
        std::filesystem::create_directories(settings_file().parent_path());
        std::ofstream(settings_file()) << text;
    }
    std::optional<app::ProxyCredentials> credentials_in_force() const {
        auto route = app::parse_proxy_url(app::current_network_config().proxy_url);
        return route ? route->credentials : std::nullopt;
    }
};

TEST_F(NetworkSettings, SetConfigValidatesThenSavesAndInstalls) {
    struct Case {
        NetworkConfig config;
        std::string error;  // empty: accepted
    } cases[] = {
        {{"Manual", "http://10.0.0.1:3128"}, "unknown proxy mode: Manual"},
        {{"", ""}, "unknown proxy mode: "},
        {{"manual", ""}, "Manual proxy URL must look like http://host:port or socks5://host:port"},
        {{"manual", "https://10.0.0.1:3128"}, "Manual proxy URL must look like http://host:port or socks5://host:port"},
        {{"off", ""}, ""},
        {{}, ""},  // an empty object: "system" and an empty URL
        {{"system", "total nonsense"}, ""},
        {{"manual", "socks5://10.0.0.1:1080"}, ""},
    };
    NetworkConfig in_force = app::current_network_config();
    for (const auto& c : cases) {
        auto st = app::network_set_config(app, c.config);
        if (!c.error.empty()) {
            ASSERT_FALSE(st.has_value()) << c.config.proxy_mode;
            EXPECT_EQ(st.error(), c.error);
            EXPECT_EQ(app::current_network_config(), in_force);
            continue;
        }
        ASSERT_TRUE(st.has_value()) << st.error();
        in_force = c.config;
        EXPECT_EQ(app::current_network_config(), c.config);
        EXPECT_EQ(settings()["network"], (json{{"proxyMode", c.config.proxy_mode}, {"proxyUrl", c.config.proxy_url}}));
        EXPECT_EQ(app::network_get_config().config, c.config);
    }
    // The next test's route text follows at once, without waiting for a window.
    EXPECT_EQ(app::connection_route_text(), "manual proxy 10.0.0.1:1080");
    ASSERT_TRUE(app::network_set_config(app, {"off", ""}));
    EXPECT_EQ(app::connection_route_text(), "direct connection (proxy off)");
}

TEST_F(NetworkSettings, PasswordIsSealedMaskedAndKeptWhenTheMaskComesBack) {
    ASSERT_TRUE(app::network_set_config(app, {"manual", "http://alice:s3cret@10.0.0.1:3128"}));
    std::string file_text = settings().dump();
    EXPECT_EQ(file_text.find("s3cret"), std::string::npos);
    EXPECT_EQ(settings()["network"]["proxyUrl"], "http://alice:@10.0.0.1:3128");
    EXPECT_EQ(credentials_in_force(), (app::ProxyCredentials{"alice", "s3cret"}));

    auto view = app::network_get_config();
    EXPECT_EQ(view.config.proxy_url, "http://alice:********@10.0.0.1:3128");
    EXPECT_TRUE(view.password_stored);

    // The page sends the mask back for the same proxy: the password stays.
    ASSERT_TRUE(app::network_set_config(app, {"manual", "http://alice:********@10.0.0.1:3128"}));
    EXPECT_EQ(credentials_in_force(), (app::ProxyCredentials{"alice", "s3cret"}));
    EXPECT_EQ(app::current_network_config().proxy_url, "http://alice:s3cret@10.0.0.1:3128");
    // A new password replaces it.
    ASSERT_TRUE(app::network_set_config(app, {"manual", "http://alice:n3w@10.0.0.1:8080"}));
    EXPECT_EQ(credentials_in_force(), (app::ProxyCredentials{"alice", "n3w"}));

    // The next start reads it back from the sealed form.
    app::set_current_network_config({});
    app::install_network_config(app);
    EXPECT_EQ(app::current_network_config(), (NetworkConfig{"manual", "http://alice:n3w@10.0.0.1:8080"}));

    // Without a stored password the mask is taken as typed.
    ASSERT_TRUE(app::network_set_config(app, {"manual", "http://10.0.0.1:8080"}));
    ASSERT_TRUE(app::network_set_config(app, {"manual", "http://bob:********@10.0.0.1:8080"}));
    EXPECT_EQ(credentials_in_force(), (app::ProxyCredentials{"bob", "********"}));
}

// The stored password goes only to the proxy and user it was typed for: the
// mask sent back with another host, port or user drops it.
TEST_F(NetworkSettings, MaskForAnotherProxyOrUserDropsTheStoredPassword) {
    struct Case {
        const char* url;
        std::optional<app::ProxyCredentials> in_force;
    } cases[] = {
        {"http://alice:********@10.0.0.9:3128", app::ProxyCredentials{"alice", ""}},
        {"http://alice:********@proxy.example:3128", app::ProxyCredentials{"alice", ""}},
        {"http://alice:********@10.0.0.1:8080", app::ProxyCredentials{"alice", ""}},
        {"http://mallory:********@10.0.0.1:3128", app::ProxyCredentials{"mallory", ""}},
        {"socks5://alice:********@10.0.0.1:3128", app::ProxyCredentials{"alice", "s3cret"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(app::network_set_config(app, {"manual", "http://alice:s3cret@10.0.0.1:3128"}));
        ASSERT_TRUE(app::network_set_config(app, {"manual", c.url}));
        EXPECT_EQ(credentials_in_force(), c.in_force) << c.url;
        const bool kept = c.in_force && !c.in_force->password.empty();
        EXPECT_EQ(app::network_get_config().password_stored, kept) << c.url;
        EXPECT_EQ(settings()["network"].contains("proxyPassword"), kept) << c.url;
    }
    // Host names compare without letter case.
    ASSERT_TRUE(app::network_set_config(app, {"manual", "http://alice:s3cret@Proxy.Example:3128"}));
    ASSERT_TRUE(app::network_set_config(app, {"manual", "http://alice:********@proxy.example:3128"}));
    EXPECT_EQ(credentials_in_force(), (app::ProxyCredentials{"alice", "s3cret"}));
}

TEST_F(NetworkSettings, StartupReadsTheStoredValueOrTheDefault) {
    struct Case {
        const char* file;
        bool remote_flag;
        NetworkConfig expected;
    } cases[] = {
        {R"({"network": {"proxyMode": "manual", "proxyUrl": "http://u:old-plain@10.0.0.1:1"}})", true,
         {"manual", "http://u:old-plain@10.0.0.1:1"}},  // written before sealing: used unchanged
        {R"({"network": {"proxyMode": "off"}})", true, {"off", ""}},
        {R"({"network": {"proxyMode": 5}})", true, {"system", ""}},
        {R"({"network": {"proxyMode": "off", "proxyMode": "manual"}})", true, {"system", ""}},
        {R"({"other": 1})", true, {"system", ""}},
        {R"({"other": 1})", false, {"off", ""}},
        {R"({"network": {"proxyMode": "nonsense"}})", false, {"nonsense", ""}},
    };
    for (const auto& c : cases) {
        testing::TempDir data;
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        std::filesystem::create_directories(data / "app.qivo");
        std::ofstream(data / "app.qivo" / "qivo.json") << c.file;
        app::load_feature_flags(json{{"feature_flags", {{"proxy_system_default", c.remote_flag}}}});
        app::install_network_config(app);
        EXPECT_EQ(app::current_network_config(), c.expected) << c.file;
    }
    app::load_feature_flags(json{{"feature_flags", {{"proxy_system_default", true}}}});
}

TEST_F(NetworkSettings, AnOldPlainPasswordIsSealedAtTheNextSave) {
    write_settings(R"({"network": {"proxyMode": "manual", "proxyUrl": "http://u:old-plain@10.0.0.1:1"}})");
    app::install_network_config(app);
    EXPECT_EQ(app::network_get_config().config.proxy_url, "http://u:********@10.0.0.1:1");
    ASSERT_TRUE(app::network_set_config(app, app::network_get_config().config));
    EXPECT_EQ(settings().dump().find("old-plain"), std::string::npos);
    EXPECT_EQ(credentials_in_force(), (app::ProxyCredentials{"u", "old-plain"}));
}

TEST_F(NetworkSettings, AnUnreadableStoredValueIsKeptAsideBeforeItIsReplaced) {
    write_settings(R"({"network": {"proxyMode": 5, "proxyUrl": "http://u:p@h:1"}, "other": true})");
    app::install_network_config(app);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(app::network_set_config(app, {"off", ""}));
    ASSERT_TRUE(app::network_set_config(app, {"system", ""}));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("qivo.json.network.unreadable"), std::string::npos);
    std::ifstream side(settings_file().parent_path() / "qivo.json.network.unreadable");
    EXPECT_EQ(json::parse(side), json::parse(R"({"proxyMode": 5, "proxyUrl": "http://u:p@h:1"})"));
    EXPECT_EQ(settings()["other"], true);
}

TEST_F(NetworkSettings, AStoreThatCannotSaveLeavesTheConfigurationInForce) {
    std::filesystem::create_directories(dir / "data");
    std::ofstream(dir / "data" / "app.qivo") << "not a folder";
    app::set_current_network_config({"off", ""});
    auto st = app::network_set_config(app, {"manual", "http://10.0.0.1:3128"});
    ASSERT_FALSE(st.has_value());
    EXPECT_FALSE(st.error().empty());
    EXPECT_EQ(app::current_network_config(), (NetworkConfig{"off", ""}));
}

// --- the connection test ---------------------------------------------------------

struct ConnectionTest : ::testing::Test {
    std::shared_ptr<platform::HeadlessRegistry> registry = std::make_shared<platform::HeadlessRegistry>();
    ManualClock clock;

    void SetUp() override {
        program::install_relay_probe_sources();
        app::net_routes().set_registry(registry);
        app::net_routes().set_clock(&clock);
        app::set_current_network_config({"off", ""});
        app::reset_route_caches();
    }
    void TearDown() override {
        app::net_routes().set_registry(nullptr);
        app::net_routes().set_clock(nullptr);
        app::net_routes().set_local_destination_rule(nullptr);
        app::set_current_network_config({});
        app::reset_route_caches();
        app::set_probe_endpoints({});
        app::load_runtime_keys(json{{"runtime_keys", {{app::kKickProxyUrlKey, ""}, {app::kTelegramProxyUrlKey, ""}}}});
    }
    void relays(const std::string& kick, const std::string& telegram) {
        app::load_runtime_keys(json{{"runtime_keys", {{app::kKickProxyUrlKey, kick}, {app::kTelegramProxyUrlKey, telegram}}}});
    }
    void system_proxy(const std::string& server) {
        registry->set(platform::Hive::CurrentUser, kNetworkInternet, "ProxyEnable", std::uint32_t{1});
        registry->set(platform::Hive::CurrentUser, kNetworkInternet, "ProxyServer", server);
        app::reset_route_caches();
    }
};

TEST_F(ConnectionTest, RouteTextNamesTheRouteTaken) {
    testing::LoopbackServer live([](int) {});
    auto dead = testing::closed_loopback_port();
    std::string live_proxy = "127.0.0.1:" + std::to_string(live.port());
    std::string dead_proxy = "127.0.0.1:" + std::to_string(dead);
    struct Case {
        NetworkConfig config;
        std::string system;  // empty: none
        std::string route;
    } cases[] = {
        {{"off", "http://u:pw@10.0.0.1:3128"}, live_proxy, "direct connection (proxy off)"},
        {{"manual", "nope"}, "", "direct connection (manual proxy URL invalid)"},
        {{"manual", "socks5://u:pw@10.0.0.1:1080"}, "", "manual proxy 10.0.0.1:1080"},
        {{"system", ""}, "", "direct connection (no system proxy detected)"},
        {{"system", ""}, live_proxy, "system proxy " + live_proxy},
        {{"system", ""}, dead_proxy, "direct connection \xe2\x80\x94 system proxy " + dead_proxy + " unreachable, fell back"},
    };
    for (const auto& c : cases) {
        if (c.system.empty())
            registry->remove(platform::Hive::CurrentUser, kNetworkInternet, "ProxyEnable");
        else
            system_proxy(c.system);
        app::reset_route_caches();
        app::set_current_network_config(c.config);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(app::connection_route_text(), c.route);
        ::testing::internal::GetCapturedStderr();
    }
}

TEST_F(ConnectionTest, ProbesAnswerInOrderWithStatusOrFailureKind) {
    LoopbackHttpServer server([](const SeenRequest& req) {
        Reply r;
        if (req.target == "/oauth2/validate") r.status = 401;
        else if (req.target == "/v3/profile") r.status = 404;
        else if (req.target == "/stall") std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        r.body = "x";
        return r;
    });
    LoopbackHttpServer kick_relay, telegram_relay;
    auto dead = "http://127.0.0.1:" + std::to_string(testing::closed_loopback_port());
    app::ProbeEndpoints e;
    e.qivo = server.url("/");
    e.kick = server.url("/public/v1/channels");
    e.twitch = server.url("/oauth2/validate");
    e.snap = dead + "/";
    e.leetify = server.url("/v3/profile");
    e.faceit = server.url("/stall");
    e.steam = server.url("/ISteamWebAPIUtil/GetServerInfo/v1/");
    e.github = "ftp://127.0.0.1/releases/latest";
    e.timeout = std::chrono::milliseconds(500);
    relays(kick_relay.url("//"), telegram_relay.url(""));

    auto report = json::parse(write_json_text(app::test_connections(e)));
    EXPECT_EQ(report["route"], "direct connection (proxy off)");
    json expected = json::parse(R"j([
        {"key": "qivo", "service": "Qivo service", "ok": true, "detail": "HTTP 200"},
        {"key": "kick", "service": "Kick API", "ok": true, "detail": "HTTP 200"},
        {"key": "twitch", "service": "Twitch", "ok": true, "detail": "HTTP 401"},
        {"key": "snap", "service": "Snap Camera Kit", "ok": false, "detail": "ConnectionFailed"},
        {"key": "leetify", "service": "Leetify stats", "ok": true, "detail": "HTTP 404"},
        {"key": "faceit", "service": "FACEIT", "ok": false, "detail": "Io"},
        {"key": "steam", "service": "Steam Web API", "ok": true, "detail": "HTTP 200"},
        {"key": "github", "service": "Updates (GitHub)", "ok": false, "detail": "UnknownScheme"},
        {"key": "kick_relay", "service": "Kick login relay", "ok": true, "detail": "HTTP 200"},
        {"key": "telegram_relay", "service": "Telegram relay", "ok": true, "detail": "HTTP 200"}])j");
    EXPECT_EQ(report["results"], expected);
    // Keys in their stated order.
    EXPECT_EQ(write_json_text(app::ConnectionTestReport{"r", {{"k", "s", true, "HTTP 200"}}}),
              R"({"route":"r","results":[{"key":"k","service":"s","ok":true,"detail":"HTTP 200"}]})");
    ASSERT_EQ(kick_relay.requests().size(), 1u);
    EXPECT_EQ(kick_relay.requests()[0].target, "/");
    EXPECT_EQ(telegram_relay.requests()[0].target, "/");
}

TEST_F(ConnectionTest, ProbesRunAtOnceAndEachReportsItsServiceFailing) {
    // Every service holds its probe unanswered until all ten probes are held
    // at once (one after the other, one would be: only then does the two
    // minutes' deadline end the wait), then ends every connection without an
    // answer: each probe reports its failure. (A service that never answers
    // is ended by the probe's time-out, above.)
    std::mutex mu;
    std::condition_variable cv;
    int holding = 0, most_held = 0;
    testing::LoopbackServer hanging([&](int) {
        std::unique_lock lock(mu);
        most_held = std::max(most_held, ++holding);
        cv.notify_all();
        cv.wait_for(lock, std::chrono::minutes(2), [&] { return most_held >= 10; });
        --holding;
    });
    std::string url = "http://127.0.0.1:" + std::to_string(hanging.port()) + "/";
    app::ProbeEndpoints e{url, url, url, url, url, url, url, url, std::chrono::minutes(3)};
    relays(url, url);
    auto report = app::test_connections(e);
    ASSERT_EQ(report.results.size(), 10u);
    for (const auto& r : report.results) {
        EXPECT_FALSE(r.ok) << r.key;
        EXPECT_EQ(r.detail, "Io") << r.key;
    }
    std::lock_guard lock(mu);
    EXPECT_EQ(most_held, 10) << "the probes did not run at once";
}

TEST_F(ConnectionTest, DeadSystemProxyFallsBackAndEveryProbeRunsDirect) {
    LoopbackHttpServer server;
    auto dead = testing::closed_loopback_port();
    system_proxy("127.0.0.1:" + std::to_string(dead));
    app::set_current_network_config({"system", ""});
    app::net_routes().set_local_destination_rule([](std::string_view) { return false; });
    std::string url = server.url("/probe");
    app::ProbeEndpoints e{url, url, url, url, url, url, url, url, std::chrono::milliseconds(2000)};
    relays(server.url(""), server.url(""));

    ::testing::internal::CaptureStderr();
    auto report = app::test_connections(e);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.route, "direct connection \xe2\x80\x94 system proxy 127.0.0.1:" + std::to_string(dead) +
                                " unreachable, fell back");
    ASSERT_EQ(report.results.size(), 10u);
    for (const auto& r : report.results) EXPECT_EQ(r.detail, "HTTP 200") << r.key;
    EXPECT_EQ(server.requests().size(), 10u);
    for (const auto& req : server.requests()) EXPECT_TRUE(req.target.starts_with("/")) << req.target;
    // The verdict was reached once for the whole test.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
}  // namespace qivo

namespace qivo {
namespace {

// The three commands as the front end calls them.
struct NetworkCommands : ::testing::Test, testing::DispatchFixture {
    testing::TempDir dir;
    std::shared_ptr<platform::SecretSealer> before = platform::secret_sealer();
    std::shared_ptr<platform::HeadlessRegistry> registry = std::make_shared<platform::HeadlessRegistry>();

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        platform::set_secret_sealer(std::make_shared<platform::KeyFileSealer>(dir / "seal.key"));
        app::net_routes().set_registry(registry);
        install();
    }
    void TearDown() override {
        platform::set_secret_sealer(before);
        app::net_routes().set_registry(nullptr);
        app::set_current_network_config({});
        app::reset_route_caches();
        app::set_probe_endpoints({});
        app::load_runtime_keys(json{{"runtime_keys", {{app::kKickProxyUrlKey, ""}, {app::kTelegramProxyUrlKey, ""}}}});
        ::unsetenv("XDG_DATA_HOME");
    }
};

TEST_F(NetworkCommands, SetThenGetThroughTheDispatcher) {
    struct Case {
        const char* args;
        bool ok;
        std::string answer;  // the failure text, or the JSON answer
    } cases[] = {
        {R"({"config": {"proxyMode": "Manual", "proxyUrl": "http://h:1"}})", false, "unknown proxy mode: Manual"},
        {R"({"config": {"proxyMode": "manual", "proxyUrl": ""}})", false,
         "Manual proxy URL must look like http://host:port or socks5://host:port"},
        {R"({"config": {"proxyMode": 5, "proxyUrl": ""}})", false, ""},  // the dispatcher's argument failure
        {R"({})", false, ""},
        {R"({"config": {"proxyMode": "off", "proxyUrl": ""}})", true, "null"},
        {R"({"config": {"proxyMode": "manual", "proxyUrl": "http://alice:s3cret@10.0.0.1:3128"}})", true, "null"},
    };
    for (const auto& c : cases) {
        auto a = shell.invoke("network_set_config", c.args);
        EXPECT_EQ(a.ok, c.ok) << c.args << " -> " << a.json;
        if (c.ok) {
            EXPECT_EQ(a.json, c.answer);
        } else if (!c.answer.empty()) {
            EXPECT_EQ(a.text(), c.answer) << c.args;
        } else {
            EXPECT_NE(a.text().find("invalid args `config`"), std::string::npos) << a.text();
        }
    }
    auto got = shell.invoke("network_get_config");
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(got.json,
              R"({"config":{"proxyMode":"manual","proxyUrl":"http://alice:********@10.0.0.1:3128"},)"
              R"("detectedSystemProxy":null,"passwordStored":true})");

    // The page saves what it was shown: the password stays.
    auto again = shell.invoke("network_set_config", R"({"config":{"proxyMode":"manual","proxyUrl":"http://alice:********@10.0.0.1:3128"}})");
    ASSERT_TRUE(again.ok) << again.json;
    EXPECT_EQ(app::current_network_config().proxy_url, "http://alice:s3cret@10.0.0.1:3128");
}

// The settings view always sends both members: a record without them is a
// view that lost its draft, refused naming what it left out, so that a
// manual proxy is never turned back to the system's.
TEST_F(NetworkCommands, ARecordWithoutTheMembersTheViewSendsIsRefused) {
    ASSERT_TRUE(shell.invoke("network_set_config", R"({"config":{"proxyMode":"manual","proxyUrl":"http://10.0.0.1:3128"}})").ok);
    const auto file = dir / "data" / "app.qivo" / "qivo.json";
    const std::string stored = testing::read_file(file).value();
    const auto refused = [](const std::string& absent) {
        return "invalid args `config` for command `network_set_config`: `config` leaves out " + absent +
               ": a save takes the whole record, as the settings view sends it, so nothing was changed";
    };
    const std::pair<const char*, std::string> cases[] = {
        {R"({"config":{}})", refused("`proxyMode`, `proxyUrl`")},
        {R"({"config":{"proxyUrl":"http://10.0.0.2:3128"}})", refused("`proxyMode`")},
        {R"({"config":{"proxyMode":"off"}})", refused("`proxyUrl`")},
        {R"({"config":["system"]})", refused("`proxyUrl`")},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(args);
        auto a = shell.invoke("network_set_config", args);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text(), text);
        EXPECT_EQ(testing::read_file(file).value(), stored);
        EXPECT_EQ(app::current_network_config(), (app::NetworkConfig{"manual", "http://10.0.0.1:3128"}));
    }
}

TEST_F(NetworkCommands, TestConnectionsAnswersTheReport) {
    LoopbackHttpServer server;
    std::string url = server.url("/");
    app::set_probe_endpoints({url, url, url, url, url, url, url, url, std::chrono::milliseconds(3000)});
    app::load_runtime_keys(json{{"runtime_keys", {{app::kKickProxyUrlKey, url}, {app::kTelegramProxyUrlKey, url}}}});
    ASSERT_TRUE(shell.invoke("network_set_config", R"({"config": {"proxyMode": "off", "proxyUrl": ""}})").ok);
    auto a = shell.invoke("network_test_connections");
    ASSERT_TRUE(a.ok) << a.json;
    auto report = json::parse(a.json);
    EXPECT_EQ(report["route"], "direct connection (proxy off)");
    ASSERT_EQ(report["results"].size(), 10u);
    EXPECT_EQ(report["results"][0], json::parse(R"({"key":"qivo","service":"Qivo service","ok":true,"detail":"HTTP 200"})"));
    EXPECT_EQ(report["results"][9]["key"], "telegram_relay");
}

}  // namespace
}  // namespace qivo
