// The hub page's two builders. The live-match view of every merged state of
// the recorded post sequence (the target is under 20 µs a post), and the
// whole page configuration with 512 catalogue lenses and 200 commands (100
// chat, 100 GIF), its JSON text included, as the session's 2-second refresh
// builds and compares it (the target is under 2 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "bench_streaming_app.hpp"
#include "game/gsi_merge.hpp"
#include "lens/lens_hub.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/settings_store.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/match_state.hpp"
#include "streaming/hub/page_config.hpp"
#include "support/build_paths.hpp"

namespace {

using namespace qivo;
using nlohmann::json;

// The merged state after each post of the recorded sequence.
std::vector<json> merged_states() {
    std::ifstream in(std::string(QIVO_SOURCE_DIR) + "/tests/game/data/gsi_sequence.json");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<json> out;
    // The posts pile up in this one object and a copy is kept after each, so entry k holds the
    // effect of posts 0 to k.
    json state = json::object();
    for (auto& post : json::parse(text.str())) {
        game::merge_json_deep(state, post);
        out.push_back(state);
    }
    return out;
}

// The merging is done before the loop, so only the view builder is timed, over small early states
// and later ones in turn.
void BM_BuildMatchState(benchmark::State& st) {
    const auto states = merged_states();
    // An empty recording would leave no states[0] to read and make the modulo below divide by
    // zero.
    if (states.empty()) {
        st.SkipWithError("no recorded sequence");
        return;
    }
    std::size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(streaming::hub::build_match_state(states[i]));
        i = (i + 1) % states.size();
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_BuildMatchState)->Unit(benchmark::kMicrosecond);

void BM_BuildHubPageConfigText(benchmark::State& st) {
    bench::BenchStreamingApp bench(st, "hub-page-bench");
    if (!bench) return;
    app::App& app = bench.app();
    ManualClock& clock = bench.clock;
    bench.store->set(streaming::engine::kStreamingStoreKey,
                     json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "ann"}}}});
    bench.store->set("hud", json{{"boardLeaderboard", {{"lbWindow", "week"}, {"lbShow", "both"}}}});
    auto lens_hub = lens::new_lens_hub("tok", false, clock);
    // No lens page connects in this run, so the hub's client count is set by hand.
    lens_hub->clients = 1;
    // sync_lens_catalog below is handed only the app, so the hub is registered with it first.
    app.states().put(lens_hub);

    auto cfg = streaming::engine::engine_effective_config(app);
    // The new entries are copies of the first default command, so the default list must not be
    // empty. The copies share its id and name until the loop below gives each its own.
    cfg.commands.list.resize(100, cfg.commands.list.front());
    for (std::size_t i = 0; i < 100; ++i) {
        cfg.commands.list[i].id = "c" + std::to_string(i);
        cfg.commands.list[i].name = "command" + std::to_string(i);
        cfg.commands.list[i].enabled = true;
    }
    // Unlike the chat commands, entries added here start from default values, so id, trigger and
    // enabled are set on each one.
    cfg.giphy.commands.resize(100);
    for (std::size_t i = 0; i < 100; ++i) {
        cfg.giphy.commands[i].id = "g" + std::to_string(i);
        cfg.giphy.commands[i].trigger = "gif" + std::to_string(i);
        cfg.giphy.commands[i].enabled = true;
    }
    // These ids are the ones the catalogue below refers to: odd lenses go to g1 and even ones to
    // g2, 256 in each.
    cfg.lenses.categories = {{"g1", "Faces", 10, false, false}, {"g2", "animals", 20, false, false}};
    std::vector<lens::LensCatalogEntry> catalog;
    // The titles count down while the ids count up: lens0 is "Lens number 511" and lens511 is
    // "Lens number 0". The catalogue therefore does not arrive in title order.
    for (int i = 0; i < 512; ++i)
        catalog.push_back({"lens" + std::to_string(i), i % 2 ? "g1" : "g2", "Lens number " + std::to_string(511 - i), "",
                           "https://p.example/" + std::to_string(i) + ".png"});
    lens::sync_lens_catalog(app, catalog);

    std::size_t bytes = 0;
    // Building and dumping are timed together, since the refresh compares the text. The account,
    // settings, commands and catalogue are set up once, outside the timing.
    for (auto _ : st) {
        auto text = streaming::hub::build_hub_page_config(app, cfg).dump();
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    st.counters["bytes"] = static_cast<double>(bytes);
    st.SetItemsProcessed(st.iterations());
    app.shutdown();
}
BENCHMARK(BM_BuildHubPageConfigText)->Unit(benchmark::kMicrosecond);

}  // namespace
