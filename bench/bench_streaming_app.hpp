#pragma once
// An application on the headless shell with the streaming state registered,
// the lens hooks wired as at set-up and the settings store open, its data folder a temp folder of its own for
// one benchmark run. A folder or store that cannot be had skips the
// benchmark with that reason; the object then reads false.
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string_view>

#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "bench_temp_dir.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/settings_store.hpp"
#include "program/lens_wiring.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::bench {

class BenchStreamingApp {
public:
    BenchStreamingApp(benchmark::State& st, std::string_view name) : temp_(st, name) {
        if (!temp_) return;
        // The shell finds its data folder from the environment when made.
        ::setenv("XDG_DATA_HOME", temp_.c_str(), 1);
        shell_.emplace();
        app_.emplace(*shell_, *web::generate_context(), clock);
        state = streaming::engine::streaming_state_new(clock);
        app_->states().put(state);
        program::wire_lens(*app_);
        auto opened = platform::open_settings_store(*shell_);
        if (!opened) {
            st.SkipWithError("no settings store");
            return;
        }
        store = std::move(*opened);
    }
    BenchStreamingApp(const BenchStreamingApp&) = delete;
    BenchStreamingApp& operator=(const BenchStreamingApp&) = delete;

    explicit operator bool() const { return store != nullptr; }
    app::App& app() { return *app_; }
    platform::HeadlessShell& shell() { return *shell_; }

private:
    BenchTempDir temp_;  // removed last, after the application is gone

public:
    ManualClock clock;

private:
    std::optional<platform::HeadlessShell> shell_;
    std::optional<app::App> app_;

public:
    std::shared_ptr<streaming::engine::StreamingState> state;
    std::shared_ptr<platform::SettingsStore> store;
};

}  // namespace qivo::bench
