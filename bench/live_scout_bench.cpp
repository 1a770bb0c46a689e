// The live scout's steady costs: the loop waiting for the scoreboard key on
// the real clock (its share of one core), one idle pass of it, and the 3×
// enlarged, thresholded copy of a 200 × 600 rating column crop.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "platform/headless/headless_fullscreen_probe.hpp"
#include "platform/headless/headless_key_state.hpp"
#include "platform/headless/headless_process_table.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/headless/headless_window_capture.hpp"
#include "scout/live_scout_loop.hpp"
#include "scout/live_scout_state.hpp"
#include "scout/rating_column.hpp"

namespace {

using namespace qivo;

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The application as the loop sees it between matches of key presses: the
// game in front in a premier match, the key up.
struct IdleScout {
    platform::HeadlessShell shell{"app.qivo", false, 0};
    std::shared_ptr<platform::HeadlessWindowTable> windows = std::make_shared<platform::HeadlessWindowTable>();
    app::App app{shell, web::AppContext{}};

    IdleScout() {
        app.states().put(std::make_shared<scout::LiveScoutState>());
        auto gsi = std::make_shared<game::GsiShared>("token", game::kPreferredGsiPort, false);
        *gsi->state = nlohmann::json::parse(
            R"({"map": {"name": "de_inferno", "mode": "premier", "phase": "live", "round": 3}})");
        app.states().put(gsi);
        auto processes = std::make_shared<platform::HeadlessProcessTable>();
        processes->add(7, "C:\\Games\\cs2.exe");
        app.states().put(std::static_pointer_cast<platform::ProcessTable>(processes));
        app.states().put(std::static_pointer_cast<platform::KeyState>(std::make_shared<platform::HeadlessKeyState>()));
        app.states().put(std::static_pointer_cast<platform::FullscreenProbe>(
            std::make_shared<platform::HeadlessFullscreenProbe>()));
        app.states().put(std::static_pointer_cast<platform::WindowCapture>(
            std::make_shared<platform::HeadlessWindowCapture>()));
        windows->set_foreground_window(platform::WindowInfo{1, 7, true, false});
    }
};

// The loop worker on the real clock, one second of wall time per iteration;
// "core_percent" is the process's CPU time over that second.
void BM_LoopIdleOnTheRealClock(benchmark::State& state) {
    IdleScout scout;
    (void)scout::spawn_live_scout(scout.app, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += process_cpu_seconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    scout.app.shutdown();
    state.counters["core_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_LoopIdleOnTheRealClock)->Iterations(3)->Unit(benchmark::kMillisecond);

// One pass of the loop with the key up; at one pass per 40 ms, 200 µs is
// 0.5 % of a core.
void BM_LoopIdleTick(benchmark::State& state) {
    IdleScout scout;
    scout::LiveScoutLoop loop(scout.app, false, scout.windows);
    for (auto _ : state) loop.tick();
}
BENCHMARK(BM_LoopIdleTick)->Unit(benchmark::kMicrosecond);

// The column crop of a 200 × 600 region, enlarged to 600 × 1800 and turned
// into black text on white.
void BM_EnlargeBinarise(benchmark::State& state) {
    scout::BgraImage crop;
    crop.width = 200;
    crop.height = 600;
    crop.pixels.resize(200 * 600 * 4);
    for (std::size_t i = 0; i < crop.pixels.size(); ++i) crop.pixels[i] = static_cast<std::uint8_t>((i * 37) % 251);
    for (auto _ : state) {
        auto big = scout::enlarge_binarise(crop);
        benchmark::DoNotOptimize(big.pixels.data());
    }
}
BENCHMARK(BM_EnlargeBinarise)->Unit(benchmark::kMillisecond);

}  // namespace
