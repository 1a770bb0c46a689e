// The overlay hub's hot paths: a broadcast while no page listens (the
// common case: it must cost next to nothing), and the game state sent on
// every post with 0, 1 and 10 pages draining the channel on their own
// threads. The runs with pages should stay within a quarter of the run
// without (the state is dumped once for the event and the pages alike).
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/obs/obs_hub.hpp"

namespace {

using nlohmann::json;
using qivo::streaming::obs::ObsChannel;
using qivo::streaming::obs::ObsHub;

void BM_ObsHubBroadcastNoSubscriber(benchmark::State& st) {
    ObsHub hub("0123456789abcdef0123456789abcdef", true, true, false);
    const json payload = {{"phase", "live"}};
    for (auto _ : st) qivo::streaming::obs::obs_hub_broadcast(hub, "gsi_round", payload);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ObsHubBroadcastNoSubscriber);

// About 100 KB of game state: ten players with their weapons and stats.
json large_game_state() {
    json state = {{"map", {{"name", "de_mirage"}, {"phase", "live"}, {"round", 12}}}};
    json players = json::object();
    for (int p = 0; p < 10; ++p) {
        json weapons = json::object();
        for (int w = 0; w < 12; ++w)
            weapons["weapon_" + std::to_string(w)] = {{"name", "weapon_ak47"}, {"paintkit", "cu_ak47_asiimov"},
                                                      {"type", "Rifle"}, {"ammo_clip", 30}, {"ammo_reserve", 90},
                                                      {"state", "holstered"}, {"notes", std::string(400, 'n')}};
        players["7656119800000000" + std::to_string(p)] = {
            {"name", "player" + std::to_string(p)},
            {"state", {{"health", 100}, {"armor", 100}, {"money", 4750}}},
            {"match_stats", {{"kills", 12}, {"deaths", 9}, {"mvps", 2}}},
            {"weapons", std::move(weapons)}};
    }
    state["allplayers"] = std::move(players);
    return state;
}

// Arg: the number of pages draining the channel.
void BM_EmitAndBroadcastGameState(benchmark::State& st) {
    qivo::platform::HeadlessShell shell("app.qivo.bench", false, 0);  // records nothing
    qivo::app::App app(shell, qivo::web::AppContext{});
    auto hub = std::make_shared<ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    app.states().put(hub);
    const json state = large_game_state();

    std::atomic<bool> done{false};
    std::vector<std::thread> pages;
    for (int i = 0; i < st.range(0); ++i) {
        pages.emplace_back([&hub, &done, r = hub->channel.subscribe()]() mutable {
            while (!done.load()) (void)r.receive(std::chrono::milliseconds(20));
        });
    }
    while (hub->channel.subscriber_count() < static_cast<std::size_t>(st.range(0))) std::this_thread::yield();

    for (auto _ : st) qivo::streaming::obs::emit_and_broadcast(app, "gsi:state", "gsi_state", state);
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(state.dump().size()));
    done = true;
    for (auto& t : pages) t.join();
    app.shutdown();
}
BENCHMARK(BM_EmitAndBroadcastGameState)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
