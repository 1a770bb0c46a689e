// The streaming configuration document with 100 rules (two variants and
// three conditions each): read from its stored value and written in both
// forms; and one template of 120 characters with six placeholders rendered.
// Targets: the three document steps under 1 ms together, a render under 2 µs.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"

namespace qivo::streaming::config {
namespace {

StreamingConfig hundred_rules() {
    StreamingConfig c;
    for (int i = 0; i < 100; ++i) {
        c.rules.push_back(TriggerRule{
            .id = "rule-" + std::to_string(i),
            .event = static_cast<TriggerEvent>(i % 23),
            .message_template = "{streamer} just hit a {situation} with the {weapon} on {map}!",
            .message_variants = {"What a round: {kills} kills", "GG {streamer}, K/D {kd}"},
            .platforms = {PlatformId::Twitch, PlatformId::Kick},
            .enabled = i % 3 != 0,
            .cooldown_seconds = 30,
            .conditions = {{"kills", CondOp::gte, "3"}, {"map", CondOp::eq, "de_mirage"}, {"kd", CondOp::gt, "1.2"}},
        });
    }
    return c;
}

void BM_ReadStoredDocument(benchmark::State& state) {
    const json stored = streaming_config_to_json_value(hundred_rules());
    for (auto _ : state) {
        auto r = streaming_config_from_json_value(stored);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ReadStoredDocument)->Unit(benchmark::kMicrosecond);

void BM_WriteValueForm(benchmark::State& state) {
    const StreamingConfig c = hundred_rules();
    for (auto _ : state) {
        json v = streaming_config_to_json_value(c);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_WriteValueForm)->Unit(benchmark::kMicrosecond);

void BM_WriteTextForm(benchmark::State& state) {
    const StreamingConfig c = hundred_rules();
    for (auto _ : state) {
        std::string text = serialize_streaming_config(c);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_WriteTextForm)->Unit(benchmark::kMicrosecond);

void BM_RenderTemplate(benchmark::State& state) {
    // 120 characters, six placeholders.
    const std::string tmpl =
        "{streamer} dropped {kills} on {map} with the {weapon}, K/D {kd}, {money} left. Chat, is this the best game "
        "ever? GG wp!!";
    const game::EventContext context = sample_event_context(TriggerEvent::ace);
    for (auto _ : state) {
        std::string out = render_template(tmpl, context);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RenderTemplate)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace qivo::streaming::config
