#pragma once
// An application whose data folder is a temp folder, with the secret sealer
// on a key file of its own, the streaming state registered and the lens
// hooks wired as at set-up, for the stored streaming accounts.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "platform/settings_store.hpp"
#include "program/lens_wiring.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "web/app_context.hpp"

namespace qivo::streaming::engine {

class AccountsFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kNow = 1'700'000'000;  // the manual clock's wall time

    AccountsFixture() {
        platform::set_secret_sealer(sealer_);
        app_.states().put(state_);  // the credential queries renew under its lock
        program::wire_lens(app_);
    }
    ~AccountsFixture() override {
        app_.shutdown();
        platform::set_secret_sealer(nullptr);
    }

    std::shared_ptr<platform::SettingsStore> store() { return *platform::open_settings_store(shell_); }
    // Puts a raw value under "streaming" (in memory, as a read of the file would).
    void put(const nlohmann::json& value) { store()->set(kStreamingStoreKey, value); }
    std::filesystem::path settings_file() { return store()->path(); }
    // The "streaming" value in the settings file on disk.
    std::optional<nlohmann::json> on_disk() {
        auto text = testing::read_file(settings_file());
        if (!text) return std::nullopt;
        auto all = nlohmann::json::parse(*text);
        if (!all.contains("streaming")) return std::nullopt;
        return all["streaming"];
    }
    StreamingStoreKey read() {
        auto record = read_streaming_store_key(app_);
        EXPECT_TRUE(record) << record.error();
        return record ? *record : StreamingStoreKey{};
    }
    // Stores the record through the one writer.
    void write(const StreamingStoreKey& record) {
        auto st = update_streaming_store_key(app_, [&](StreamingStoreKey& k) {
            k = record;
            return true;
        });
        ASSERT_TRUE(st) << st.error();
    }

    testing::TempDir tmp_;
    testing::ScopedEnv data_home_{"XDG_DATA_HOME", (tmp_ / "data").c_str()};
    std::shared_ptr<platform::KeyFileSealer> sealer_ =
        std::make_shared<platform::KeyFileSealer>(tmp_ / "config" / "seal.key");
    ManualClock clock_{Clock::WallTime{std::chrono::seconds{kNow}}};
    platform::HeadlessShell shell_;
    app::App app_{shell_, *web::generate_context(), clock_};
    std::shared_ptr<StreamingState> state_ = streaming_state_new(clock_);
};

}  // namespace qivo::streaming::engine
