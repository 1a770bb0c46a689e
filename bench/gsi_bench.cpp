// The game-state post path on the recorded match sequence: the deep merge of
// a post read into its flat list alone, and the whole post handler from the
// post's text (reading, merge, snapshots, events, hooks and the highlight
// line of the triple kill). One iteration is one post; times are
// microseconds per post.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bench_temp_dir.hpp"
#include "app/app.hpp"
#include "core/json_flat.hpp"
#include "game/gsi_merge.hpp"
#include "game/gsi_post.hpp"
#include "game/gsi_shared.hpp"
#include "game/highlight_log.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/game_wiring.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/build_paths.hpp"

namespace {

using nlohmann::json;

std::vector<json> recorded_sequence() {
    std::ifstream in(std::string(QIVO_SOURCE_DIR) + "/tests/game/data/gsi_sequence.json");
    std::stringstream text;
    text << in.rdbuf();
    auto all = json::parse(text.str());
    return {all.begin(), all.end()};
}

// The posts as texts, as the game sends them.
std::vector<std::string> recorded_texts() {
    std::vector<std::string> out;
    for (const auto& post : recorded_sequence()) out.push_back(post.dump());
    return out;
}

// The merge of a post already read into its flat list.
void BM_MergeJsonDeep(benchmark::State& st) {
    const auto texts = recorded_texts();
    std::vector<qivo::FlatJson> posts;
    for (const auto& text : texts) posts.push_back(*qivo::parse_json_flat(text));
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

// Each iteration reads the post's text first, as the route does.
void BM_HandleGsiPost(benchmark::State& st) {
    const auto texts = recorded_texts();
    const std::string token = recorded_sequence().front()["auth"]["token"];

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
            auto body = qivo::parse_json_flat(texts[i]);
            benchmark::DoNotOptimize(qivo::game::handle_gsi_post(*gsi, app, *body));
            if (++i == texts.size()) i = 0;
            if (++n % 4096 == 0) shell.clear_calls();
        }
        st.SetItemsProcessed(st.iterations());
    }
}
BENCHMARK(BM_HandleGsiPost)->Unit(benchmark::kMicrosecond);

}  // namespace
