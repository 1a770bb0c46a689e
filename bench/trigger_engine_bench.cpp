// One game event through the trigger engine with a large document: 200 rules
// (ten of them on the fired event, with conditions and variants), 100 chat
// commands, 50 GIF and 50 lens commands, both platforms signed in, the
// configuration copies of the engine, the clip hook (clips on for the event
// on both platforms) and the marker hook included. The
// target is under 1 ms per event.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "bench_streaming_app.hpp"
#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/settings_store.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/trigger_engine.hpp"
#include "streaming/engine/engine_hooks.hpp"
#include "streaming/engine/match_hooks.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace {

using namespace qivo;
using streaming::config::TriggerEvent;

streaming::config::StreamingConfig big_document(streaming::config::StreamingConfig cfg) {
    constexpr auto kEvents = 23;
    cfg.rules.clear();
    for (int i = 0; i < 200; ++i) {
        streaming::config::TriggerRule r;
        r.id = "rule-" + std::to_string(i);
        // Every twentieth rule is on "ace"; the others spread over the events.
        r.event = i % 20 == 0 ? TriggerEvent::ace : static_cast<TriggerEvent>(1 + i % (kEvents - 1));
        r.message_template = "{streamer} got {kills} on {map} with the {weapon} — round {round}";
        r.message_variants = {"variant one {kills}", "", "variant two {map}"};
        r.platforms = {streaming::config::PlatformId::Twitch, streaming::config::PlatformId::Kick};
        r.enabled = true;
        r.conditions = {{"kills", streaming::config::CondOp::gte, "3"}, {"map", streaming::config::CondOp::eq, "de_nuke"}};
        cfg.rules.push_back(std::move(r));
    }
    cfg.max_posts_per_match = std::numeric_limits<std::int64_t>::max();
    cfg.commands.list.resize(100, cfg.commands.list.front());
    for (std::size_t i = 0; i < cfg.commands.list.size(); ++i) cfg.commands.list[i].id = "c" + std::to_string(i);
    cfg.giphy.commands.resize(50);
    for (std::size_t i = 0; i < 50; ++i) cfg.giphy.commands[i].trigger = "gif" + std::to_string(i);
    cfg.lenses.commands.resize(50);
    cfg.markers.enabled = true;
    cfg.markers.events = {TriggerEvent::match_win};  // the marker hook reads its copy, starts no job
    // Clips of an ace on both platforms after a delay: the first firing
    // fills the pending slots, the later ones meet them.
    cfg.clips.enabled = cfg.kick_clips.enabled = cfg.outputs.kick = true;
    cfg.clips.events = cfg.kick_clips.events = {TriggerEvent::ace};
    cfg.clips.delay_seconds = cfg.kick_clips.delay_seconds = 5;
    return cfg;
}

void BM_EngineFire(benchmark::State& st) {
    qivo::bench::BenchStreamingApp bench(st, "engine-bench");
    if (!bench) return;
    app::App& app = bench.app();
    bench.store->set(streaming::engine::kStreamingStoreKey,
                     nlohmann::json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}}},
                                    {"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
    {
        auto cfg = big_document(streaming::engine::engine_effective_config(app));
        std::lock_guard lock(bench.state->config_cache.mu);
        bench.state->config_cache.value = std::move(cfg);
    }
    game::EventContext context;
    context.kills = 5;
    context.map = "de_nuke";
    context.weapon = "AK-47";
    context.streamer = "qivo";
    context.round = 7;
    for (auto _ : st) streaming::engine::engine_fire(app, "ace", context);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_EngineFire)->Unit(benchmark::kMicrosecond);

}  // namespace
