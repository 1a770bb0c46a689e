// The obs-websocket client against a FakeObs on 127.0.0.1: one request's
// round trip on an open connection (it should stay well under 0.2 ms), and
// connecting with the password challenge answered.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "streaming/obs/obs_ws_client.hpp"
#include "support/fake_obs.hpp"

namespace {

using qivo::streaming::obs::ObsWsContext;

// One benchmark opens a session once and reuses it, so its loop times requests alone. The other
// opens a session in each pass and lets it go out of scope there, so closing it is timed along
// with connecting. Both stop at the first failure.
void BM_ObsWsRequest(benchmark::State& state) {
    qivo::testing::FakeObs obs;
    auto session =
        qivo::streaming::obs::obs_ws_connect(ObsWsContext{}, "127.0.0.1", obs.port(), std::nullopt, false,
                                             std::chrono::seconds{3600});
    if (!session) {
        state.SkipWithError("no connection");
        // SkipWithError only marks the run as failed; the return keeps the empty session from
        // being dereferenced below.
        return;
    }
    for (auto _ : state) {
        auto answer = qivo::streaming::obs::obs_ws_request(*session, "GetVideoSettings", "vid", nullptr);
        if (!answer) {
            state.SkipWithError("request failed");
            return;
        }
        // Keeps the compiler from dropping the otherwise unused answer.
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ObsWsRequest)->Unit(benchmark::kMicrosecond);

void BM_ObsWsConnectWithPassword(benchmark::State& state) {
    qivo::testing::FakeObs obs(qivo::testing::FakeObsOptions{.password = "supersecretpassword"});
    // Must equal the password given to the fake server above, or the login would not match.
    const std::optional<std::string> password = "supersecretpassword";
    for (auto _ : state) {
        auto session = qivo::streaming::obs::obs_ws_connect(ObsWsContext{}, "127.0.0.1", obs.port(), password, false,
                                                            std::chrono::seconds{10});
        if (!session) {
            state.SkipWithError("no connection");
            return;
        }
    }
}
BENCHMARK(BM_ObsWsConnectWithPassword)->Unit(benchmark::kMicrosecond);

}  // namespace
