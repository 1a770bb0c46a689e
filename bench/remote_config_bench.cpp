// Lookups that run on every request, chat line and game event: the runtime
// key and feature flag maps, and the route choice of a destination.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "app/net_proxy.hpp"
#include "app/remote_config.hpp"

namespace {

// The key and flag benchmarks read one shared set of maps, filled on first use and only looked up
// afterwards, also from several threads at once. The two route benchmarks each keep a static route
// object of their own, so the manual proxy set for one does not reach the other.
qivo::app::RemoteMaps& filled_maps() {
    static qivo::app::RemoteMaps maps;
    // A static initializer runs once even when several benchmark threads arrive together; the
    // others wait until the maps are filled.
    static bool once = [] {
        nlohmann::json block;
        for (int i = 0; i < 40; ++i) {
            block["runtime_keys"]["key_" + std::to_string(i)] = "value-" + std::to_string(i);
            // Even numbers are on and odd ones off, so flag_7 is stored as false.
            block["feature_flags"]["flag_" + std::to_string(i)] = i % 2 == 0;
        }
        block["runtime_keys"]["QIVO_TWITCH_CLIENT_ID"] = "abcdefghijklmnopqrstuvwxyz0123";
        maps.load_runtime_keys(block);
        maps.load_feature_flags(block);
        return true;
    }();
    (void)once;
    return maps;
}

void BM_RuntimeKeyPresent(benchmark::State& state) {
    auto& maps = filled_maps();
    for (auto _ : state) benchmark::DoNotOptimize(maps.runtime_key("QIVO_TWITCH_CLIENT_ID", "default"));
}
// Runs with 1, 2, 4 and 8 threads.
BENCHMARK(BM_RuntimeKeyPresent)->ThreadRange(1, 8);

void BM_RuntimeKeyAbsent(benchmark::State& state) {
    auto& maps = filled_maps();
    for (auto _ : state) benchmark::DoNotOptimize(maps.runtime_key("QIVO_HUB_URL", "https://hub.example"));
}
BENCHMARK(BM_RuntimeKeyAbsent);

void BM_FeatureFlag(benchmark::State& state) {
    auto& maps = filled_maps();
    // The default is the opposite of the stored false, so a found flag and a missing one would
    // give different answers.
    for (auto _ : state) benchmark::DoNotOptimize(maps.feature_flag("flag_7", true));
}
BENCHMARK(BM_FeatureFlag)->ThreadRange(1, 8);

void BM_RouteForUrlManual(benchmark::State& state) {
    static qivo::app::NetRoutes routes;
    // Set before the loop, so only the route choice is timed.
    routes.set_current_network_config({"manual", "http://u:p@10.9.9.9:3128"});
    for (auto _ : state) benchmark::DoNotOptimize(routes.route_for_url("https://api.example.com/v1/items?x=1"));
}
BENCHMARK(BM_RouteForUrlManual);

void BM_RouteForUrlLocal(benchmark::State& state) {
    static qivo::app::NetRoutes routes;
    for (auto _ : state) benchmark::DoNotOptimize(routes.route_for_url("http://127.0.0.1:42775/lens"));
}
BENCHMARK(BM_RouteForUrlLocal);

}  // namespace
