#pragma once
// An application on a temp data folder with its own sealer key and a manual
// clock, the commands bound as in the program, and a FakeObs on 127.0.0.1.
// Connections read with a short read time-out, so a silent OBS costs a test
// only the hook that moves the clock past the deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "streaming/obs/obs_ws_client.hpp"
#include "streaming/obs/obs_ws_settings.hpp"
#include "support/fake_obs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/app_context.hpp"
#include "program/command_bindings.hpp"

namespace qivo::streaming::obs {

class ObsWsFixture : public ::testing::Test {
protected:
    // Connections run on the manual clock, or on `clock` when one is given.
    explicit ObsWsFixture(Clock* clock = nullptr) : app_(shell_, *web::generate_context(), clock ? *clock : clock_) {
        platform::set_secret_sealer(sealer_);
        chat::WsOptions options;
        options.read_timeout = std::chrono::milliseconds{20};
        options.connect_timeout = std::chrono::seconds{5};
        app_.states().put(std::make_shared<chat::WsOptions>(options));
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
    }
    ~ObsWsFixture() override {
        dispatcher_.reset();
        app_.shutdown();
        platform::set_secret_sealer(nullptr);
    }

    ObsWsContext context() { return obs_ws_context(app_); }
    ObsWsLogin login(const testing::FakeObs& obs, std::optional<std::string> password = std::nullopt) {
        return ObsWsLogin{"127.0.0.1", obs.port(), std::move(password)};
    }
    ObsWsResult<ObsWsSession> connect(const testing::FakeObs& obs, std::optional<std::string> password = std::nullopt) {
        return obs_ws_connect(context(), "127.0.0.1", obs.port(), password, false, std::chrono::seconds{10});
    }
    // A command as the front end calls it: "ok <json>" or the failure text.
    std::string call(const std::string& name, const std::string& args_json = "{}") {
        auto a = shell_.invoke(name, args_json);
        return a.ok ? "ok " + a.json : a.text();
    }
    std::shared_ptr<platform::SettingsStore> store() { return *platform::open_settings_store(shell_); }
    // The "obsWs" value in the settings file on disk (null when absent).
    nlohmann::json on_disk() {
        auto text = testing::read_file(store()->path());
        if (!text) return nullptr;
        auto all = nlohmann::json::parse(*text);
        return all.contains(kObsWsKey) ? all[kObsWsKey] : nlohmann::json(nullptr);
    }
    // A hook that moves the clock past any deadline of a connection.
    std::function<void()> expire() {
        return [this] { clock_.advance(std::chrono::seconds{60}); };
    }

    testing::TempDir tmp_;
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").c_str()};
    std::shared_ptr<platform::KeyFileSealer> sealer_ =
        std::make_shared<platform::KeyFileSealer>(tmp_ / "config" / "seal.key");
    ManualClock clock_;
    platform::HeadlessShell shell_;
    app::App app_;
    std::shared_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace qivo::streaming::obs
