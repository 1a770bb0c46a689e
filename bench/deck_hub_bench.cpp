// The deck companion's sending side: a message while no device is connected
// (the common case: only the receiver check, under 100 ns), and a 2 KB
// "live" update sent 100 times a second to 50 approved devices on real
// WebSocket connections through the local server, each drained by its own
// thread: the sender's time per update should stay under 20 µs, and no
// connection may be closed for falling behind.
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
#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/chat/ws_connect.hpp"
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
// updates let the devices drain. The sender spins through them rather than
// sleeping, so that what is measured is the call, not a core waking up.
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
    auto fd = qivo::game::bind_gsi_listener(0, false);
    if (!fd) {
        st.SkipWithError("no listener");
        return;
    }
    const std::uint16_t port = *qivo::game::local_port(*fd);
    auto gsi = std::make_shared<qivo::game::GsiShared>(kToken, port, false, port);
    app.states().put(gsi);
    (void)qivo::game::spawn_gsi_server(app, gsi, *fd, qivo::game::GsiHubs{nullptr, hub, nullptr});

    std::stop_source stop_readers;
    qivo::streaming::chat::WsOptions options;
    options.stop = stop_readers.get_token();
    std::atomic<int> closed{0};
    std::atomic<std::uint64_t> received{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < devices; ++i) {
        auto ws = qivo::streaming::chat::ws_connect("ws://127.0.0.1:" + std::to_string(port) + "/deck/ws?token=" +
                                                    kToken + "&device=d" + std::to_string(i),
                                                    options);
        if (!ws) {
            st.SkipWithError("a device could not connect");
            break;
        }
        readers.emplace_back([ws = std::move(*ws), &closed, &received]() mutable {
            for (;;) {
                auto ev = ws.read();
                if (ev.kind == qivo::streaming::chat::WsEventKind::Text) {
                    received.fetch_add(1);
                    continue;
                }
                if (ev.kind == qivo::streaming::chat::WsEventKind::Ping ||
                    ev.kind == qivo::streaming::chat::WsEventKind::Pong ||
                    ev.kind == qivo::streaming::chat::WsEventKind::TimedOut)
                    continue;
                if (ev.kind != qivo::streaming::chat::WsEventKind::Stopped) closed.fetch_add(1);
                return;
            }
        });
    }
    while (hub->outbound.subscriber_count() < static_cast<std::size_t>(devices) && closed.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const std::string payload = live_payload();
    std::uint64_t sent = 0;
    std::vector<double> times;
    times.reserve(1000);
    auto next = std::chrono::steady_clock::now();
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        qivo::streaming::hub::deck_hub_send_raw(*hub, "live", payload);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        st.SetIterationTime(took);
        times.push_back(took);
        ++sent;
        next += std::chrono::milliseconds(10);
        while (std::chrono::steady_clock::now() < next) {
        }
    }
    // Every device has its snapshot and every update before it counts as
    // drained.
    const std::uint64_t want = sent * static_cast<std::uint64_t>(devices) + static_cast<std::uint64_t>(devices);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.load() < want && closed.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    st.counters["closed"] = closed.load();
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        st.counters["min_us"] = times.front() * 1e6;
        st.counters["median_us"] = times[times.size() / 2] * 1e6;
        st.counters["p90_us"] = times[times.size() * 9 / 10] * 1e6;
    }
    st.counters["undelivered"] = static_cast<double>(want - std::min(want, received.load()));
    if (closed.load() != 0) st.SkipWithError("a device connection was closed");
    st.SetBytesProcessed(static_cast<std::int64_t>(sent * payload.size()));

    stop_readers.request_stop();
    for (auto& t : readers) t.join();
    app.shutdown();
}
BENCHMARK(BM_DeckLiveToDrainingDevices)->Arg(1)->Arg(50)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
