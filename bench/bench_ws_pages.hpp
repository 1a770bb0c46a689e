#pragma once
// Real WebSocket peers of the local server on loopback for the fan-out
// benchmarks (overlay pages, deck devices): each connection is read by a
// thread of its own that counts the text messages it gets and notes a
// connection that ended for any other reason than the benchmark's stop.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
#include "streaming/clients/ws_connect.hpp"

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

// The processor time this thread has used.
inline double thread_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The median time, on the waking thread, of waking another thread that
// sleeps on a condition variable, `count` times at `pace`: what one hand-over
// to an idle thread costs on this machine, the yardstick for a send that
// hands its work over.
inline double bare_wake_seconds(std::chrono::microseconds pace, int count) {
    std::mutex mu;
    std::condition_variable cv;
    std::uint64_t posted = 0;
    bool done = false;
    std::thread sleeper([&] {
        std::unique_lock lock(mu);
        std::uint64_t seen = 0;
        while (!done) {
            cv.wait(lock, [&] { return done || posted != seen; });
            seen = posted;
        }
    });
    std::vector<double> times;
    auto next = std::chrono::steady_clock::now() + pace;
    for (int n = 0; n < count; ++n) {
        while (std::chrono::steady_clock::now() < next) {
        }
        next += pace;
        const auto start = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mu);
            ++posted;
        }
        cv.notify_one();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    {
        std::lock_guard lock(mu);
        done = true;
    }
    cv.notify_one();
    sleeper.join();
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

// Times `send` once per iteration as the benchmark's manual time and spins
// (rather than sleeps) through `pace` between calls, so that what is
// measured is the call, not a core waking up; sets min, median and p90 of
// the wall time in microseconds, and the median and p90 of the processor
// time the call used on this thread (the wall time less the time the
// thread was kept off its core), and beside them the median of a bare
// wake-up of an idle thread at the same pace (bare_wake_seconds). The number
// of calls made.
template <class Send>
std::uint64_t timed_paced_sends(benchmark::State& st, std::chrono::microseconds pace, const Send& send) {
    std::vector<double> times, cpu_times;
    times.reserve(1000);
    cpu_times.reserve(1000);
    std::uint64_t sent = 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : st) {
        const double cpu_start = thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        send();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_times.push_back(thread_cpu_seconds() - cpu_start);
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
        std::sort(cpu_times.begin(), cpu_times.end());
        st.counters["cpu_median_us"] = cpu_times[cpu_times.size() / 2] * 1e6;
        st.counters["cpu_p90_us"] = cpu_times[cpu_times.size() * 9 / 10] * 1e6;
        st.counters["bare_wake_us"] = bare_wake_seconds(pace, 100) * 1e6;
    }
    return sent;
}

}  // namespace qivo::bench
