// The game-state post path on the recorded match sequence: the deep merge
// alone, and the whole post handler (merge, snapshots, events, hooks and the
// highlight line of the triple kill). One iteration is one post; times are
// microseconds per post.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bench_temp_dir.hpp"
#include "app/app.hpp"
#include "game/gsi_merge.hpp"
#include "game/gsi_post.hpp"
#include "game/gsi_shared.hpp"
#include "game/highlight_log.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/game_wiring.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace {

using nlohmann::json;

std::vector<json> recorded_sequence() {
    std::ifstream in(QIVO_SOURCE_DIR "/tests/game/data/gsi_sequence.json");
    std::stringstream text;
    text << in.rdbuf();
    auto all = json::parse(text.str());
    return {all.begin(), all.end()};
}

void BM_MergeJsonDeep(benchmark::State& st) {
    const auto posts = recorded_sequence();
    json state = json::object();
    std::size_t i = 0;
    for (auto _ : st) {
        qivo::game::merge_json_deep(state, posts[i]);
        benchmark::DoNotOptimize(state);
        if (++i == posts.size()) i = 0;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_MergeJsonDeep)->Unit(benchmark::kMicrosecond);

// Each iteration copies the post's body first, as the route hands the handler
// a freshly parsed value.
void BM_HandleGsiPost(benchmark::State& st) {
    const auto posts = recorded_sequence();
    const std::string token = posts.front()["auth"]["token"];

    const qivo::bench::BenchTempDir temp(st, "gsi-bench");
    if (!temp) return;
    const char* dir = temp.c_str();
    ::setenv("XDG_DATA_HOME", dir, 1);
    {
        qivo::ManualClock clock;
        qivo::platform::HeadlessShell shell;
        shell.fail_operation("emit");  // the events are not kept; a failed emit is ignored
        qivo::app::App app(shell, *qivo::web::generate_context(), clock);
        qivo::program::wire_game(app);
        app.states().put(std::make_shared<qivo::game::HighlightState>());
        app.states().put(qivo::streaming::engine::streaming_state_new());
        auto gsi = std::make_shared<qivo::game::GsiShared>(token, qivo::game::kPreferredGsiPort, false);
        app.states().put(gsi);

        std::size_t i = 0, n = 0;
        for (auto _ : st) {
            benchmark::DoNotOptimize(qivo::game::handle_gsi_post(*gsi, app, posts[i]));
            if (++i == posts.size()) i = 0;
            if (++n % 4096 == 0) shell.clear_calls();
        }
        st.SetItemsProcessed(st.iterations());
    }
}
BENCHMARK(BM_HandleGsiPost)->Unit(benchmark::kMicrosecond);

}  // namespace
