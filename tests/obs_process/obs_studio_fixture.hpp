#pragma once
// The tests against a real OBS Studio: an application whose connections run
// on real time (a silent OBS must run out of time), OBS started per test on
// its own X server, and a connection to it with the tests' password.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "support/obs_studio.hpp"
#include "support/obs_ws_fixture.hpp"

namespace qivo::streaming::obs {

inline constexpr const char* kObsTestPassword = "qivo-test-password";

class ObsStudioFixture : public ObsWsFixture {
protected:
    ObsStudioFixture() : ObsWsFixture(&Clock::system()) {}

    // Starts OBS (with the module, when one is given), or skips the test
    // with the reason.
    void start(std::optional<std::string> password = kObsTestPassword, const std::filesystem::path& module = {}) {
        obs_ = std::make_unique<testing::ObsStudio>(std::move(password), module);
        if (!obs_->ready()) GTEST_SKIP() << obs_->why_not();
    }
    ObsWsResult<ObsWsSession> open(std::uint16_t port, std::optional<std::string> password = kObsTestPassword) {
        return obs_ws_connect(context(), "127.0.0.1", port, password, false, std::chrono::seconds{10});
    }
    ObsWsLogin obs_login() { return ObsWsLogin{"127.0.0.1", obs_->port(), kObsTestPassword}; }
    // The "args" of the scene commands for this OBS.
    nlohmann::json args(std::optional<std::string> password = kObsTestPassword) {
        const nlohmann::json secret = password ? nlohmann::json(*password) : nlohmann::json();
        return nlohmann::json{{"args", {{"host", "127.0.0.1"}, {"port", obs_->port()}, {"password", secret}}}};
    }

    std::unique_ptr<testing::ObsStudio> obs_;
};

}  // namespace qivo::streaming::obs
