// One game event through the GIF triggers: 100 triggers, ten of them
// collection triggers on the fired event with two conditions each, drawing
// from a library of 1,000 items; every play sent to the front end, no OBS
// page listening. The target is under 1 ms per event.
#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/alerts/giphy_fire.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace {

using namespace qivo;
using streaming::config::TriggerEvent;

streaming::alerts::GiphyConfig big_giphy() {
    streaming::alerts::GiphyConfig g;
    g.enabled = true;
    for (int i = 0; i < 1000; ++i) {
        streaming::alerts::GiphyMediaItem item;
        item.id = "item-" + std::to_string(i);
        item.url = "https://media.example/" + std::to_string(i) + ".gif";
        item.group_ids = {i % 2 ? "odd" : "even"};
        g.library.push_back(std::move(item));
    }
    for (int i = 0; i < 100; ++i) {
        streaming::alerts::GiphyCs2Trigger t;
        t.id = "t" + std::to_string(i);
        t.enabled = true;
        t.event = i % 10 == 0 ? TriggerEvent::ace : TriggerEvent::round_win;
        t.conditions = {{"kills", streaming::config::CondOp::gte, "3"}, {"map", streaming::config::CondOp::eq, "de_nuke"}};
        t.pick.kind = streaming::alerts::GiphyPickKind::collection;
        t.pick.group_id = i % 20 == 0 ? "even" : "";
        g.cs2_triggers.push_back(std::move(t));
    }
    return g;
}

void BM_GiphyCs2Triggers(benchmark::State& st) {
    ManualClock clock;
    platform::HeadlessShell shell("app.qivo", false, 1000);
    app::App app(shell, web::AppContext{}, clock);
    auto state = streaming::engine::streaming_state_new(clock);
    app.states().put(state);
    {
        streaming::config::StreamingConfig cfg;
        cfg.giphy = big_giphy();
        std::lock_guard lock(state->config_cache.mu);
        state->config_cache.value = cfg;
    }
    const auto giphy = big_giphy();
    game::EventContext context;
    context.kills = 5;
    context.map = "de_nuke";
    for (auto _ : st) streaming::alerts::fire_giphy_cs2_triggers(app, TriggerEvent::ace, context, giphy);
    app.shutdown();
}
BENCHMARK(BM_GiphyCs2Triggers)->Unit(benchmark::kMicrosecond);

}  // namespace
