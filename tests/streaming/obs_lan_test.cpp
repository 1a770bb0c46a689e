// LAN mode called as the front end calls it: the firewall step through the
// recording runner (and once through this platform's runner), the LAN flag
// and its rebind on a real GsiShared, the stored "obsLan", the addresses;
// and the LAN address look-up with a scripted route and the real UDP probe
// on loopback.
#include "streaming/obs/obs_lan.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "accounts_fixture.hpp"
#include "app/dispatcher.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_elevated_runner.hpp"
#include "platform/linux/linux_elevated_runner.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "support/temp_dir.hpp"
#include "program/command_bindings.hpp"

namespace qivo::streaming::obs {
namespace {

using nlohmann::json;
using platform::CloseLanRule;
using platform::ElevatedRequest;
using platform::OpenLanRule;

constexpr std::uint16_t kPort = 43001;

class ObsLanTest : public engine::AccountsFixture {
protected:
    ObsLanTest() {
        app_.states().put(gsi_);
        hub_ = init_obs_hub(app_);
        route_->public_target = "public";
        route_->probe = [this](std::string_view host, std::uint16_t port) -> std::optional<std::string> {
            std::lock_guard lock(mu_);
            const std::string at = std::string(host) + ":" + std::to_string(port);
            probed_.push_back(at);
            auto it = answers_.find(at);
            if (it == answers_.end()) return std::nullopt;
            return it->second;
        };
        answers_ = {{"public:9", "192.168.1.20"}};
        app_.states().put(route_);
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
    }

    void use(std::shared_ptr<platform::ElevatedRunner> runner) { app_.states().put<platform::ElevatedRunner>(runner); }

    // The command's reply as text, or the failure.
    std::string set_lan(bool on) {
        auto a = shell_.invoke("obs_set_lan_mode", on ? R"({"on":true})" : R"({"on":false})");
        return a.ok ? a.json : "failed: " + a.text();
    }
    // Starts a case with the flag as given and no rebind pending.
    void start_with(bool lan) {
        gsi_->lan_mode = lan;
        if (gsi_->rebind.pending()) gsi_->rebind.wait_async([] {});
    }
    json obs_lan_on_disk() {
        auto text = testing::read_file(settings_file());
        if (!text) return nullptr;
        auto all = json::parse(*text);
        return all.contains("obsLan") ? all["obsLan"] : json(nullptr);
    }
    std::string page(const std::string& host) {
        return "http://" + host + ":" + std::to_string(kPort) + "/obs?token=" + obs_hub_token(*hub_);
    }
    std::vector<std::string> probed() {
        std::lock_guard lock(mu_);
        return probed_;
    }

    std::shared_ptr<game::GsiShared> gsi_ = std::make_shared<game::GsiShared>("gsi-token", kPort, false);
    std::shared_ptr<ObsHub> hub_;
    std::shared_ptr<LanRoute> route_ = std::make_shared<LanRoute>();
    std::mutex mu_;
    std::map<std::string, std::string> answers_;
    std::vector<std::string> probed_;
    std::shared_ptr<app::Dispatcher> dispatcher_;
};

TEST_F(ObsLanTest, AcceptedRuleTurnsLanOnWithThePortReadAtTheStart) {
    auto runner = std::make_shared<platform::RecordingElevatedRunner>();
    // The server moves while the prompt is open: the reply keeps the port
    // the command started with, the addresses show the new one.
    runner->answer_runs([this](const ElevatedRequest&) -> Status {
        gsi_->port = kPort + 1;
        return {};
    });
    use(runner);
    const std::string reply = set_lan(true);
    const std::string token = obs_hub_token(*hub_);
    const std::string moved = ":" + std::to_string(kPort + 1) + "/obs?token=" + token;
    EXPECT_EQ(reply, R"({"lanMode":true,"url":"http://192.168.1.20)" + moved + R"(","previewUrl":"http://127.0.0.1)" +
                         moved + R"(","lanIp":"192.168.1.20","port":43001,"firewall":"ok"})");
    EXPECT_TRUE(gsi_->lan_mode.load());
    EXPECT_TRUE(gsi_->rebind.pending());
    EXPECT_EQ(obs_lan_on_disk(), json::parse(R"({"lanMode":true})"));
    EXPECT_EQ(runner->requests(), std::vector<ElevatedRequest>{OpenLanRule{kPort}});
}

TEST_F(ObsLanTest, EachTransitionRunsItsRuleAndRebindsOnlyOnAChange) {
    auto runner = std::make_shared<platform::RecordingElevatedRunner>();
    use(runner);
    struct Case {
        const char* name;
        bool was_on, on;
        std::function<Status(const ElevatedRequest&)> answer;
        const char* firewall;
        bool lan_after, rebind;
        std::vector<ElevatedRequest> requests;
    };
    auto ok = [](const ElevatedRequest&) -> Status { return {}; };
    auto denied = [](const ElevatedRequest&) -> Status { return fail("denied"); };
    auto throws = [](const ElevatedRequest&) -> Status { throw std::runtime_error("no pipe"); };
    const Case cases[] = {
        {"declined", false, true, denied, "failed", false, false, {OpenLanRule{kPort}}},
        {"declined while on", true, true, denied, "failed", false, true, {OpenLanRule{kPort}}},
        {"on while on", true, true, ok, "ok", true, false, {OpenLanRule{kPort}}},
        {"off while on", true, false, ok, "removed", false, true, {CloseLanRule{}}},
        {"off while on, removal fails", true, false, denied, "removed", false, true, {CloseLanRule{}}},
        {"off while off", false, false, ok, "removed", false, false, {}},
        {"throwing step", false, true, throws, "failed", false, false, {OpenLanRule{kPort}}},
    };
    for (const auto& c : cases) {
        start_with(c.was_on);
        runner->answer_runs(c.answer);
        const std::size_t before = runner->requests().size();
        json reply = json::parse(set_lan(c.on));
        EXPECT_EQ(reply["firewall"], c.firewall) << c.name;
        EXPECT_EQ(reply["lanMode"], c.lan_after) << c.name;
        EXPECT_EQ(gsi_->lan_mode.load(), c.lan_after) << c.name;
        EXPECT_EQ(gsi_->rebind.pending(), c.rebind) << c.name;
        EXPECT_EQ(obs_lan_on_disk(), (json{{"lanMode", c.lan_after}})) << c.name;
        EXPECT_EQ(reply["port"], kPort) << c.name;
        if (!c.lan_after) {
            EXPECT_EQ(reply["lanIp"], nullptr) << c.name;
            EXPECT_EQ(reply["url"], page("127.0.0.1")) << c.name;
            EXPECT_EQ(reply["url"], reply["previewUrl"]) << c.name;
        }
        auto all = runner->requests();
        const std::vector<ElevatedRequest> ran(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(ran, c.requests) << c.name;
    }
}

TEST_F(ObsLanTest, ThisPlatformsRunnerSucceedsWithOneDiagnosticLine) {
    use(std::make_shared<platform::LinuxElevatedRunner>());
    ::testing::internal::CaptureStderr();
    json on = json::parse(set_lan(true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(on["firewall"], "ok");
    EXPECT_EQ(on["lanMode"], true);
    EXPECT_EQ(on["url"], page("192.168.1.20"));
    EXPECT_TRUE(gsi_->rebind.pending());
    std::size_t lines = 0;
    for (std::size_t at = err.find("LAN rule"); at != std::string::npos; at = err.find("LAN rule", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_NE(err.find("open LAN rule for port 43001"), std::string::npos) << err;

    json off = json::parse(set_lan(false));
    EXPECT_EQ(off["firewall"], "removed");
    EXPECT_EQ(off["lanMode"], false);
}

TEST_F(ObsLanTest, AFailedSaveIsLoggedAndTheLiveStateStands) {
    use(std::make_shared<platform::RecordingElevatedRunner>());
    // The settings file's folder can no longer take the new file.
    const auto dir = settings_file().parent_path();
    std::filesystem::remove_all(dir);
    testing::write_file(dir, "not a folder");
    ::testing::internal::CaptureStderr();
    json on = json::parse(set_lan(true));
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::filesystem::remove(dir);
    EXPECT_EQ(on["lanMode"], true);
    EXPECT_EQ(on["firewall"], "ok");
    EXPECT_TRUE(gsi_->lan_mode.load());
    EXPECT_NE(err.find("could not save LAN mode"), std::string::npos) << err;
}

TEST_F(ObsLanTest, LanAddressCandidatesFollowTheStoredObsHost) {
    struct Case {
        const char* name;
        std::optional<json> obs_ws;
        std::map<std::string, std::string> answers;
        std::vector<std::string> probed;
        std::optional<std::string> found;
    };
    const std::map<std::string, std::string> lan{{"public:9", "192.168.1.20"}};
    const Case cases[] = {
        {"no obsWs", std::nullopt, lan, {"public:9"}, "192.168.1.20"},
        {"localhost", json{{"host", "localhost"}}, lan, {"public:9"}, "192.168.1.20"},
        {"loopback", json{{"host", "127.0.0.1"}}, lan, {"public:9"}, "192.168.1.20"},
        {"empty host", json{{"host", ""}}, lan, {"public:9"}, "192.168.1.20"},
        {"host not a text", json{{"host", 7}}, lan, {"public:9"}, "192.168.1.20"},
        {"obsWs not an object", json("x"), lan, {"public:9"}, "192.168.1.20"},
        {"OBS on another PC", json{{"host", "10.1.2.3"}}, {{"10.1.2.3:9", "10.1.2.50"}}, {"10.1.2.3:9"}, "10.1.2.50"},
        {"host does not resolve", json{{"host", "nohost.invalid"}}, {{"public:80", "192.168.1.20"}},
         {"nohost.invalid:9", "public:80"}, "192.168.1.20"},
        {"loopback answer", std::nullopt, {{"public:9", "127.0.0.1"}, {"public:80", "192.168.1.20"}},
         {"public:9", "public:80"}, "192.168.1.20"},
        {"unspecified answer", std::nullopt, {{"public:9", "0.0.0.0"}, {"public:80", "192.168.1.20"}},
         {"public:9", "public:80"}, "192.168.1.20"},
        {"IPv6 answer", std::nullopt, {{"public:9", "fe80::1"}, {"public:80", "10.0.0.4"}}, {"public:9", "public:80"},
         "10.0.0.4"},
        {"only link-local", std::nullopt, {{"public:9", "169.254.1.1"}, {"public:80", "169.254.1.1"}},
         {"public:9", "public:80"}, std::nullopt},
        {"no network", std::nullopt, {}, {"public:9", "public:80"}, std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.obs_ws) store()->set("obsWs", *c.obs_ws);
        else (void)store()->remove("obsWs");
        {
            std::lock_guard lock(mu_);
            answers_ = c.answers;
            probed_.clear();
        }
        EXPECT_EQ(detect_lan_ip(app_), c.found) << c.name;
        EXPECT_EQ(probed(), c.probed) << c.name;
    }
}

TEST_F(ObsLanTest, RealUdpProbeOnLoopbackFindsNoLanAddress) {
    EXPECT_EQ(udp_route_local_address("127.0.0.1", 9), "127.0.0.1");
    // Both candidates on loopback: the real socket answers 127.0.0.1, which
    // is never a LAN address.
    route_->probe = udp_route_local_address;
    route_->public_target = "127.0.0.2";
    store()->set("obsWs", json{{"host", "127.0.0.3"}});
    EXPECT_EQ(detect_lan_ip(app_), std::nullopt);
}

}  // namespace
}  // namespace qivo::streaming::obs
