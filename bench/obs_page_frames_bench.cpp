// The OBS source page drawing a 60 fps effect in headless Chromium at the
// source's 1920×1080, served by the real local server: a confetti burst of
// 400 pieces (the heaviest the page allows) against a flash (one fill a
// frame) as the reference of the same run. Counters: the page's drawing
// time a frame and the time between frames, mean and 99th percentile, in
// ms; the target is a frame time under 16 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "program/game_wiring.hpp"
#include "bench_streaming_app.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "support/chromium_pipe.hpp"
#include "support/eventually.hpp"

namespace {

using namespace qivo;
using nlohmann::json;

void stats(benchmark::State& state, const json& values, const char* name) {
    std::vector<double> v;
    for (const auto& x : values) v.push_back(x.get<double>());
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    state.counters[std::string(name) + "_mean_ms"] = std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    state.counters[std::string(name) + "_p99_ms"] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

void run(benchmark::State& state, const char* kind, int count) {
    bench::BenchStreamingApp env(state, "obs_page_frames");
    if (!env) return;
    app::App& app = env.app();
    auto hub = std::make_shared<streaming::obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    app.states().put(hub);
    auto fd = game::bind_gsi_listener(0, false);
    if (!fd) return state.SkipWithError("no listener");
    const auto port = *game::local_port(*fd);
    auto gsi = std::make_shared<game::GsiShared>("t", port, false);
    app.states().put(gsi);
    if (!game::spawn_gsi_server(app, gsi, *fd, program::local_route_groups(app, {hub, nullptr, nullptr}))) return state.SkipWithError("no server");
    qivo::testing::ChromiumPage page(
        "http://127.0.0.1:" + std::to_string(port) + "/obs?token=0123456789abcdef0123456789abcdef",
        {"--window-size=1920,1080"});
    if (!page.ok()) return state.SkipWithError(page.error().c_str());
    if (page.wait_for("!!(window.qivoObsPage && window.qivoObsPage.state().ready)", true) != json(true))
        return state.SkipWithError("the page did not connect");
    if (!qivo::testing::eventually([&] { return hub->channel.subscriber_count() > 0; }))
        return state.SkipWithError("the page's session did not subscribe");
    json gaps, times;
    for (auto _ : state) {
        streaming::obs::obs_hub_broadcast(*hub, "effect_play",
                                          json{{"nonce", "bench"}, {"kind", kind}, {"effectClass", "cosmetic"},
                                               {"label", "bench"}, {"durationMs", 4000}, {"intensity", 1.0},
                                               {"params", {{"count", std::to_string(count)}}}, {"sourceUser", "bench"}});
        page.wait_for("window.qivoObsPage.state().effects", 1);
        page.wait_for("window.qivoObsPage.state().effects", 0, std::chrono::seconds(10));
        times = *page.evaluate("window.qivoObsPage.frameTimes()");
        gaps = *page.evaluate("window.qivoObsPage.frameGaps()");
    }
    stats(state, times, "draw");
    stats(state, gaps, "frame");
}

void BM_ObsPageConfetti400(benchmark::State& state) { run(state, "confetti", 400); }
void BM_ObsPageFlashReference(benchmark::State& state) { run(state, "fake_flash", 1); }

BENCHMARK(BM_ObsPageFlashReference)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObsPageConfetti400)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
