// The hub link's relay delay: an "activity" broadcast of the overlay hub,
// from the send to its arrival at an independent hub socket on 127.0.0.1
// (python3-websockets, stamped on the monotonic clock as it arrives), with a
// quiet hub and with one that sends a frame every 50 ms. Target: within
// 150 ms at the 95th percentile in both.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "bench_temp_dir.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "platform/settings_store.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/hub_link.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "support/hub_peer.hpp"
#include "support/loopback_server.hpp"
#include "web/app_context.hpp"

namespace {

using namespace qivo;
using nlohmann::json;
using Steady = std::chrono::steady_clock;

// Runs a real app with a hub session on its own thread between two local helpers: an HTTP service
// that hands out the websocket address, and a Python peer that stamps each frame it receives. Each
// iteration broadcasts on the app's overlay hub, waits for the same text at the peer and reports
// the difference as manual time. The secret sealer and the hub base address are process-wide, so
// both are put back at the end, after the app is gone.
void BM_HubRelayActivity(benchmark::State& st) {
    const std::chrono::milliseconds chatter{st.range(0)};
    const bench::BenchTempDir temp(st, "hub-link-bench");
    if (!temp) return;
    ::setenv("XDG_DATA_HOME", temp.c_str(), 1);
    platform::set_secret_sealer(std::make_shared<platform::KeyFileSealer>(std::filesystem::path(temp.c_str()) / "seal.key"));
    qivo::testing::PythonHubPeer peer({{}, chatter});
    if (!peer.ready()) {
        st.SkipWithError("python3-websockets could not start");
        platform::set_secret_sealer(nullptr);
        return;
    }
    // Every request gets the same answer, with the peer's relay address in it. The handler holds
    // the peer by reference, so the peer is declared first and destroyed last.
    qivo::testing::LoopbackHttpServer hub_service([&](const qivo::testing::SeenRequest&) {
        return qivo::testing::reply(200, json{{"ok", true}, {"wsUrl", peer.url("/relay")}}.dump());
    });
    streaming::hub::set_hub_builtin_base(hub_service.url(""));

    std::vector<double> delays_ms;
    {
        // This block ends the life of the app, its states and the session before the hub base and
        // the sealer are reset below; delays_ms stands outside because it is read afterwards.
        platform::HeadlessShell shell;
        app::App app(shell, *web::generate_context());
        auto state = streaming::engine::streaming_state_new();
        app.states().put(state);
        auto obs = std::make_shared<streaming::obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
        app.states().put(obs);
        (void)(*platform::open_settings_store(shell))
            ->set(streaming::engine::kStreamingStoreKey,
                  json{{"twitchStreamer", {{"accessToken", "tok"}, {"userId", "1"}, {"login", "caster"}}}});
        {
            streaming::config::StreamingConfig cfg;
            cfg.hub.enabled = true;
            // The config goes straight into the cache under its lock, before the session thread
            // starts, so that the session finds the hub enabled from the outset.
            std::lock_guard lock(state->config_cache.mu);
            state->config_cache.value = std::move(cfg);
        }
        std::stop_source stop;
        // The session listens to the token of `stop`, not to the jthread's own, so the jthread's
        // destructor alone would not end it. It also uses the app by reference, hence the explicit
        // stop and join before the shutdown.
        std::jthread session([&] { (void)streaming::hub::run_hub_session(app, stop.get_token()); });
        const auto deadline = Steady::now() + std::chrono::seconds{10};
        // A broadcast sent before the session subscribes would not reach it, so the subscription
        // is polled for up to 10 seconds. After the error below, the measuring loop runs no
        // iterations and control still passes through the orderly stop.
        while (obs->channel.subscriber_count() == 0 && Steady::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        if (obs->channel.subscriber_count() == 0) st.SkipWithError("the session never subscribed");

        std::int64_t n = 0;
        for (auto _ : st) {
            // Frames already received are skipped by starting the search at this count, taken
            // before the send.
            const std::size_t from = peer.received().size();
            // The match is on the exact text, and nlohmann sorts object keys, so the first one is
            // {"payload":{"n":1},"type":"activity"}. The counter rises here and is reused by the
            // broadcast below.
            const std::string text = json{{"payload", {{"n", ++n}}}, {"type", "activity"}}.dump();
            const auto sent = Steady::now();
            streaming::obs::obs_hub_broadcast(*obs, "activity", json{{"n", n}});
            auto got = peer.wait_for([&](const std::string& t) { return t == text; }, std::chrono::seconds{5}, from);
            if (!got) {
                st.SkipWithError("a broadcast never arrived");
                break;
            }
            const double ms = std::chrono::duration<double, std::milli>(got->at - sent).count();
            delays_ms.push_back(ms);
            // Only the measured delay counts as the iteration's time. The sleep below stays out of
            // it: 7 ms at n = 1, 84 ms at n = 12, none at n = 13.
            st.SetIterationTime(ms / 1000.0);
            // Spread the sends over the read time-out.
            std::this_thread::sleep_for(std::chrono::milliseconds{7 * (n % 13)});
        }
        stop.request_stop();
        session.join();
        app.shutdown();
    }
    streaming::hub::set_hub_builtin_base(std::string(streaming::hub::kDefaultHubBase));
    platform::set_secret_sealer(nullptr);
    // Without a sample, back() and size() - 1 below would have nothing to stand on.
    if (delays_ms.empty()) return;
    std::sort(delays_ms.begin(), delays_ms.end());
    // Picks from the sorted delays by rank: with 200 samples, 0.95 gives index 190, the 191st
    // smallest. The min keeps a q of 1 inside the vector.
    const auto at = [&](double q) { return delays_ms[std::min(delays_ms.size() - 1, static_cast<std::size_t>(q * delays_ms.size()))]; };
    st.counters["p50_ms"] = at(0.50);
    st.counters["p95_ms"] = at(0.95);
    st.counters["max_ms"] = delays_ms.back();
}
// The iteration count is fixed because the sleeps, about 8 seconds over 200 rounds, do not show in
// the manual time the library would otherwise go by.
BENCHMARK(BM_HubRelayActivity)->Arg(0)->Arg(50)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
