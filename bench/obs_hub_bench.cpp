// The overlay hub's hot paths: a broadcast while no page listens (the
// common case: it must cost next to nothing), and the game state sent on
// every post with 0, 1, 10 and 50 overlay pages connected. The runs with
// pages should stay within a quarter of the run without (the state is
// written once for the event and the pages alike).
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "bench_temp_dir.hpp"
#include "bench_ws_pages.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/engine/obs_hub.hpp"

namespace {

using nlohmann::json;
using qivo::streaming::obs::ObsHub;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

void BM_ObsHubBroadcastNoSubscriber(benchmark::State& st) {
    ObsHub hub(kToken, true, true, false);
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

// Arg: the number of overlay pages, real WebSocket sessions of the local
// server on loopback, each read by a thread of its own; the sessions are
// woken as in the program. The front end's page is the shell's record of
// the latest event, so every run writes the state for it. Manual time: only
// the sender's call is measured, one every 5 ms so that the pages keep up;
// no page may fall behind or miss a message.
void BM_EmitAndBroadcastGameState(benchmark::State& st) {
    qivo::bench::BenchTempDir dir(st, "obs-hub-bench");
    if (!dir) return;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const int pages = static_cast<int>(st.range(0));
    qivo::platform::HeadlessShell shell("app.qivo.bench", false, 1);
    qivo::app::App app(shell, *qivo::web::generate_context());
    auto hub = std::make_shared<ObsHub>(kToken, true, true, false);
    app.states().put(hub);
    auto started = qivo::bench::start_local_server(st, app, qivo::program::LocalHubs{hub, nullptr, nullptr}, kToken);
    if (!started) return;
    const std::uint16_t port = *started;

    qivo::bench::LoopbackPeers peers;
    const auto url = [port](int) { return "ws://127.0.0.1:" + std::to_string(port) + "/obs/ws?token=" + kToken; };
    if (peers.connect(st, pages, url)) {
        while (hub->channel.subscriber_count() < static_cast<std::size_t>(pages) && peers.closed() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const json state = large_game_state();
        const std::uint64_t sent = qivo::bench::timed_paced_sends(st, std::chrono::milliseconds(5), [&] {
            qivo::streaming::obs::emit_and_broadcast(app, "gsi:state", "gsi_state", state);
        });
        peers.report_delivery(st, sent);
        st.SetBytesProcessed(static_cast<std::int64_t>(sent) * static_cast<std::int64_t>(state.dump().size()));
    }
    peers.stop();
    app.shutdown();
}
BENCHMARK(BM_EmitAndBroadcastGameState)
    ->Arg(0)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
