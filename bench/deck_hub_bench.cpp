// The deck companion's sending side: a message while no device is connected
// (the common case: only the receiver check, under 100 ns), and a 2 KB
// "live" update sent 100 times a second to 50 approved devices on real
// WebSocket connections through the local server, each drained by its own
// thread (1, 10 and 50 devices): the sender's time per update should stay
// under 20 µs, and no update may be lost nor a connection closed for
// falling behind.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "bench_temp_dir.hpp"
#include "bench_ws_pages.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/hub/deck_hub.hpp"

namespace {

using qivo::streaming::hub::DeckHub;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// About 2 KB of live values for the button faces.
std::string live_payload() {
    std::string out = "{";
    for (int i = 0; i < 40; ++i) {
        if (i) out += ',';
        out += "\"key" + std::to_string(i) + "\":{\"value\":\"" + std::string(24, 'v') + "\",\"n\":" +
               std::to_string(i * 7) + "}";
    }
    out += "}";
    return out;
}

void BM_DeckSendRawNoDevice(benchmark::State& st) {
    DeckHub hub(kToken, true, {});
    const std::string payload = live_payload();
    for (auto _ : st) qivo::streaming::hub::deck_hub_send_raw(hub, "live", payload);
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DeckSendRawNoDevice);

// Manual time: only the sender's call is measured; the 10 ms between
// updates let the devices drain.
void BM_DeckLiveToDrainingDevices(benchmark::State& st) {
    qivo::bench::BenchTempDir dir(st, "deck-bench");
    if (!dir) return;
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    const int devices = static_cast<int>(st.range(0));
    qivo::platform::HeadlessShell shell("app.qivo", false, 0);
    qivo::app::App app(shell, *qivo::web::generate_context());
    std::set<std::string, std::less<>> approved;
    for (int i = 0; i < devices; ++i) approved.insert("d" + std::to_string(i));
    auto hub = std::make_shared<DeckHub>(kToken, true, approved);
    app.states().put(hub);
    auto started = qivo::bench::start_local_server(st, app, qivo::program::LocalHubs{nullptr, hub, nullptr}, kToken);
    if (!started) return;
    const std::uint16_t port = *started;

    qivo::bench::LoopbackPeers peers;
    const auto url = [port](int i) {
        return "ws://127.0.0.1:" + std::to_string(port) + "/deck/ws?token=" + kToken + "&device=d" + std::to_string(i);
    };
    if (peers.connect(st, devices, url)) {
        while (hub->outbound.subscriber_count() < static_cast<std::size_t>(devices) && peers.closed() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

        const std::string payload = live_payload();
        const std::uint64_t sent = qivo::bench::timed_paced_sends(
            st, std::chrono::milliseconds(10), [&] { qivo::streaming::hub::deck_hub_send_raw(*hub, "live", payload); });
        peers.report_delivery(st, sent);
        st.SetBytesProcessed(static_cast<std::int64_t>(sent * payload.size()));
    }
    peers.stop();
    app.shutdown();
}
BENCHMARK(BM_DeckLiveToDrainingDevices)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
