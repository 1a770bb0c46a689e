#pragma once
// An application for the lens catalogue, look-up, firing and announcement
// tests: a headless shell, its data folder in a temp folder, a ManualClock,
// the streaming state registered and the lens hooks wired as at set-up. The
// runtime keys and feature flags a test loads are cleared again at the end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/settings_store.hpp"
#include "program/lens_wiring.hpp"
#include "streaming/config/lenses_config.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace qivo::lens::testing_support {

class LensAppFixture : public ::testing::Test {
protected:
    LensAppFixture() {
        app_.states().put(state_);
        program::wire_lens(app_);
    }
    ~LensAppFixture() override {
        app_.shutdown();
        app::load_runtime_keys(nlohmann::json{{"runtime_keys", {{std::string(kLensGroupsRuntimeKey), ""}}}});
        app::load_feature_flags(nlohmann::json{{"feature_flags", {{"lenses", true}}}});
    }

    void set_groups_text(const std::string& text) {
        app::load_runtime_keys(nlohmann::json{{"runtime_keys", {{std::string(kLensGroupsRuntimeKey), text}}}});
    }
    void set_lenses_flag(bool on) { app::load_feature_flags(nlohmann::json{{"feature_flags", {{"lenses", on}}}}); }

    // Installs `config` as the effective streaming configuration as it stands.
    void set_config(const streaming::config::StreamingConfig& config) {
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = streaming::config::clone_streaming_config(config);
    }
    streaming::config::StreamingConfig config_with(const LensesConfig& lenses) {
        auto config = streaming::config::default_streaming_config();
        config.lenses = lenses;
        return config;
    }

    std::shared_ptr<platform::SettingsStore> store() {
        auto s = platform::open_settings_store(shell_);
        EXPECT_TRUE(s.has_value());
        return *s;
    }
    std::vector<LensCatalogEntry> cached() {
        std::lock_guard lock(state_->lens_catalog.entries.mu);
        return state_->lens_catalog.entries.value;
    }
    std::vector<std::string> emitted(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& e : shell_.events())
            if (e.event == name) out.push_back(e.payload);
        return out;
    }

    static LensCatalogEntry entry(std::string id, std::string group, std::string name = "") {
        return {std::move(id), std::move(group), std::move(name), "", ""};
    }
    static std::vector<std::string> ids(const std::vector<LensCatalogEntry>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.id);
        return out;
    }

    testing::TempDir tmp_;
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").c_str()};
    platform::HeadlessShell shell_;
    ManualClock clock_;
    app::App app_{shell_, web::AppContext{}, clock_};
    std::shared_ptr<streaming::engine::StreamingState> state_ = streaming::engine::streaming_state_new(clock_);
};

}  // namespace qivo::lens::testing_support
