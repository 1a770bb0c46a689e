#pragma once
// Real WebSocket peers of the local server on loopback for the fan-out
// benchmarks (overlay pages, deck devices): each connection is read by a
// thread of its own that counts the text messages it gets and notes a
// connection that ended for any other reason than the benchmark's stop.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "program/game_wiring.hpp"
#include "streaming/chat/ws_connect.hpp"

namespace qivo::bench {

class LoopbackPeers {
public:
    LoopbackPeers() = default;
    LoopbackPeers(const LoopbackPeers&) = delete;
    LoopbackPeers& operator=(const LoopbackPeers&) = delete;
    ~LoopbackPeers() { stop(); }

    // Opens `count` connections, the address of each from `url_of` (its
    // index); false (the benchmark skipped) when one cannot connect.
    bool connect(benchmark::State& st, int count, const std::function<std::string(int)>& url_of) {
        streaming::chat::WsOptions options;
        options.stop = stop_.get_token();
        for (int i = 0; i < count; ++i) {
            auto ws = streaming::chat::ws_connect(url_of(i), options);
            if (!ws) {
                st.SkipWithError("a peer could not connect");
                return false;
            }
            readers_.emplace_back([this, ws = std::move(*ws)]() mutable {
                using streaming::chat::WsEventKind;
                for (;;) {
                    auto ev = ws.read();
                    if (ev.kind == WsEventKind::Text) {
                        received_.fetch_add(1);
                        continue;
                    }
                    if (ev.kind == WsEventKind::Ping || ev.kind == WsEventKind::Pong ||
                        ev.kind == WsEventKind::TimedOut)
                        continue;
                    if (ev.kind != WsEventKind::Stopped) closed_.fetch_add(1);
                    return;
                }
            });
        }
        return true;
    }

    // After `sent` broadcasts to every peer, each with its first message
    // (the snapshot) before them: waits until all arrived or a peer closed,
    // and reports "closed" and "undelivered" (skipped when a peer closed).
    void report_delivery(benchmark::State& st, std::uint64_t sent) const {
        const std::uint64_t want = (sent + 1) * static_cast<std::uint64_t>(readers_.size());
        wait_for(want);
        st.counters["closed"] = closed();
        st.counters["undelivered"] = static_cast<double>(want - std::min(want, received()));
        if (closed() != 0) st.SkipWithError("a peer's connection was closed");
    }

    // Waits up to `limit` until `want` texts arrived in all, or a peer closed.
    void wait_for(std::uint64_t want, std::chrono::seconds limit = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (received_.load() < want && closed_.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::uint64_t received() const { return received_.load(); }
    int closed() const { return closed_.load(); }

    void stop() {
        stop_.request_stop();
        for (auto& t : readers_) t.join();
        readers_.clear();
    }

private:
    std::stop_source stop_;
    std::atomic<int> closed_{0};
    std::atomic<std::uint64_t> received_{0};
    std::vector<std::thread> readers_;
};

// Starts the local server on a free loopback port with `hubs`; its port,
// or none (the benchmark skipped).
inline std::optional<std::uint16_t> start_local_server(benchmark::State& st, app::App& app, program::LocalHubs hubs,
                                                       const char* token) {
    auto fd = game::bind_gsi_listener(0, false);
    if (!fd) {
        st.SkipWithError("no listener");
        return std::nullopt;
    }
    const std::uint16_t port = *game::local_port(*fd);
    auto gsi = std::make_shared<game::GsiShared>(token, port, false, port);
    app.states().put(gsi);
    (void)game::spawn_gsi_server(app, gsi, *fd, program::local_route_groups(app, std::move(hubs)));
    return port;
}

// Times `send` once per iteration as the benchmark's manual time and spins
// (rather than sleeps) through `pace` between calls, so that what is
// measured is the call, not a core waking up; sets min, median and p90 in
// microseconds. The number of calls made.
template <class Send>
std::uint64_t timed_paced_sends(benchmark::State& st, std::chrono::microseconds pace, const Send& send) {
    std::vector<double> times;
    times.reserve(1000);
    std::uint64_t sent = 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        send();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        st.SetIterationTime(took);
        times.push_back(took);
        ++sent;
        next += pace;
        while (std::chrono::steady_clock::now() < next) {
        }
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        st.counters["min_us"] = times.front() * 1e6;
        st.counters["median_us"] = times[times.size() / 2] * 1e6;
        st.counters["p90_us"] = times[times.size() * 9 / 10] * 1e6;
    }
    return sent;
}

}  // namespace qivo::bench
