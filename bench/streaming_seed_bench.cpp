// A large streaming document (100 rules, 200 chat commands, 50 GIF
// commands): read from its stored value, normalised, written in both forms
// and copied, as one save does (target under 5 ms); and one copy out of the
// effective-configuration cache, as every reader does (target under 100 µs).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/large_streaming_document.hpp"

namespace qivo::streaming::config {
namespace {

void BM_ReadSeedWriteCopy(benchmark::State& state) {
    const json stored = qivo::testing::large_streaming_document();
    for (auto _ : state) {
        auto doc = streaming_config_from_json_value(stored);
        StreamingConfig seeded = seed_streaming_defaults(std::move(*doc));
        json value = streaming_config_to_json_value(seeded);
        std::string text = serialize_streaming_config(seeded);
        StreamingConfig copy = clone_streaming_config(seeded);
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ReadSeedWriteCopy)->Unit(benchmark::kMillisecond);

void BM_EffectiveConfigCopy(benchmark::State& state) {
    platform::HeadlessShell shell("app.qivo.bench", false, 0);
    app::App app{shell, web::AppContext{}};
    app.states().put(engine::streaming_state_new());
    auto doc = streaming_config_from_json_value(qivo::testing::large_streaming_document());
    engine::engine_set_config(app, seed_streaming_defaults(std::move(*doc)));
    for (auto _ : state) {
        StreamingConfig copy = engine::engine_effective_config(app);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_EffectiveConfigCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qivo::streaming::config
