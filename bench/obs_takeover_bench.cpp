// The camera-spot takeover and its revert against a FakeObs on 127.0.0.1
// that answers every request after 1 ms or 20 ms, over 5, 20 and 50 scenes
// each holding the camera. Reported per run: the requests sent, the wall
// time, the target (1.1 x requests x delay) and whether the call finished
// inside the connection's 10 s budget ("fits" 1) or ran out ("fits" 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "streaming/obs/obs_takeover_apply.hpp"
#include "streaming/obs/obs_takeover_revert.hpp"
#include "support/fake_obs.hpp"

namespace {

using namespace qivo::streaming::obs;
using Ms = std::chrono::milliseconds;

// Two benchmarks time one takeover call and one revert call against the fake server, and both end
// in report, which turns the clocked duration and the request count into counters. camera_scenes
// gives both the same starting layout. The apply run has its delay from the start, while the
// revert run first makes an undelayed takeover, because the revert works from the item ids that
// the takeover returns. kLens is shared so that the revert gets the same marker the takeover was
// made with.
const LensSource kLens{BrowserPage{"http://127.0.0.1:1/lens"}, SourceMarker{"qivo lens", {}}, "Qivo Lens Cam"};

std::vector<std::string> camera_scenes(qivo::testing::FakeObs& obs, int count) {
    std::vector<std::string> names;
    obs.add_input("Cam", "dshow_input", "Scene", R"({"video_device_id":"Desk Cam:\\\\?\\usb#vid_1"})");
    for (int i = 0; i < count; ++i) {
        names.push_back("S" + std::to_string(i));
        obs.add_scene(names.back());
        const auto item = obs.add_item(names.back(), "Cam");
        // At a scale of 0.25 the 1920×1080 source covers 480×270.
        obs.set_item(names.back(), item, true, R"({"sourceWidth":1920,"sourceHeight":1080,"scaleX":0.25,"scaleY":0.25})");
    }
    return names;
}

void report(benchmark::State& state, std::size_t requests, std::chrono::steady_clock::duration took, Ms delay,
            bool ok) {
    const double wall_ms = std::chrono::duration<double, std::milli>(took).count();
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["wall_ms"] = wall_ms;
    // For example, 100 requests at 20 ms give 1.1 × 100 × 20 = 2200 ms.
    state.counters["target_ms"] = 1.1 * static_cast<double>(requests) * static_cast<double>(delay.count());
    // Both conditions must hold: a call that returns early but reports a failure also counts as 0.
    state.counters["fits"] = ok && wall_ms <= 10000 ? 1 : 0;
}

void BM_ApplyTakeover(benchmark::State& state) {
    const Ms delay{state.range(1)};
    for (auto _ : state) {
        qivo::testing::FakeObs obs(qivo::testing::FakeObsOptions{.request_delay = delay});
        const auto scenes = camera_scenes(obs, static_cast<int>(state.range(0)));
        const ObsWsLogin login{"127.0.0.1", obs.port(), std::nullopt};
        // The loop also builds the fake server and its scenes, so the call is clocked on its own;
        // the framework's time includes that setup.
        const auto start = std::chrono::steady_clock::now();
        auto result = apply_camera_takeover(ObsWsContext{}, login, false, kLens, scenes, "Cam");
        const auto took = std::chrono::steady_clock::now() - start;
        // An empty result must be ruled out before its failed scenes are read.
        report(state, obs.requests().size(), took, delay, result && result->failed_scenes.empty());
    }
}
// The first list is the scene count, range(0), and the second the delay in ms, range(1), which
// makes six runs.
BENCHMARK(BM_ApplyTakeover)
    ->ArgsProduct({{5, 20, 50}, {1, 20}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RevertTakeover(benchmark::State& state) {
    const Ms delay{state.range(1)};
    for (auto _ : state) {
        qivo::testing::FakeObs obs;
        const auto scenes = camera_scenes(obs, static_cast<int>(state.range(0)));
        const ObsWsLogin login{"127.0.0.1", obs.port(), std::nullopt};
        auto taken = apply_camera_takeover(ObsWsContext{}, login, false, kLens, scenes, "Cam");
        if (!taken) {
            state.SkipWithError("the takeover failed");
            return;
        }
        std::vector<RevertItem> items;
        for (const auto& s : taken->scenes)
            items.push_back(RevertItem{s.scene, s.camera_owner, s.camera_item_id, s.lens_item_id, s.camera_name,
                                       taken->camera_prior_deactivate});
        // The same OBS, now slow.
        obs.set_request_delay(delay);
        // The takeover's requests are already in the log, so this count is subtracted to leave
        // only the revert's own.
        const std::size_t before = obs.requests().size();
        const auto start = std::chrono::steady_clock::now();
        auto result = revert_camera_takeover(ObsWsContext{}, login, false, items, "Cam",
                                             taken->camera_prior_deactivate, {}, kLens.marker);
        const auto took = std::chrono::steady_clock::now() - start;
        report(state, obs.requests().size() - before, took, delay, result && result->failed_cameras.empty());
    }
}
BENCHMARK(BM_RevertTakeover)
    ->ArgsProduct({{5, 20, 50}, {1, 20}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
