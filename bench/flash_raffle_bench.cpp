// Joining an open flash raffle: 1,000 distinct viewers type the keyword,
// each join checked against the ban list of a real ledger in a temp
// stats.db (target under 100 µs a join).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "bench_ledger.hpp"
#include "bench_temp_dir.hpp"
#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/settings_store.hpp"
#include "stats/stats_db.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/bot/flash_raffles.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/bot/engagement.hpp"

namespace {

using namespace qivo;
using namespace std::chrono_literals;

// Serves as both the number of viewers and the fixed iteration count, so one run has each viewer
// join exactly once.
constexpr int kViewers = 1000;

// Fills in the raffle first and takes the mutex only to move it into the shared state. The
// assignment replaces the whole open raffle, so a second call also drops the entrants gathered so
// far.
void open_raffle(streaming::engine::StreamingState& state, const Clock& clock) {
    streaming::bot::FlashRaffle raffle;
    raffle.trigger = raffle.keyword = "ace";
    raffle.closes_at = clock.now() + 3600s;
    raffle.last_overlay_refresh = clock.now();
    raffle.id = 1;
    raffle.amount = 5;
    std::lock_guard lock(state.part<streaming::bot::EngagementParts>().engage_state.mu);
    state.part<streaming::bot::EngagementParts>().engage_state.value.open_flash = std::move(raffle);
}

void BM_FlashRaffleJoin(benchmark::State& st) {
    const qivo::bench::BenchTempDir temp(st, "flash-bench");
    if (!temp) return;
    const char* dir = temp.c_str();
    ::setenv("XDG_DATA_HOME", dir, 1);
    {
        // This inner scope ends before the temp directory object declared outside it, so the app,
        // the ledger and the store are gone before that directory object is destroyed.
        ManualClock clock;
        platform::HeadlessShell shell("app.qivo.bench", false, 0);
        app::App app{shell, web::AppContext{}, clock};
        auto state = streaming::engine::streaming_state_new(clock);
        app.states().put(state);
        // The query counts from 1 to 1000, giving ban keys twitch:100001 to twitch:101000. The
        // viewers below are numbered 0 to 999, so none of them is on the list, yet the check runs
        // against a filled table.
        auto db = qivo::bench::open_bench_ledger(st, dir, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                            "INSERT INTO ledger_ban SELECT 'twitch:' || (100000 + i), 1 FROM n");
        if (!db) return;
        app.states().put(db);
        auto store = platform::open_settings_store(shell);
        if (!store) {
            st.SkipWithError(store.error().c_str());
            return;
        }
        (*store)->set(streaming::engine::kStreamingStoreKey,
                      nlohmann::json{{"twitchStreamer", {{"accessToken", "s"}, {"userId", "1"}, {"login", "me"}}}});
        // Held by value: switching the Twitch output on changes only this copy, which is handed to
        // each join.
        auto config = streaming::engine::engine_effective_config(app);
        config.outputs.twitch = true;

        std::vector<streaming::bot::IncomingChatMessage> viewers;
        for (int i = 0; i < kViewers; ++i)
            viewers.push_back({std::to_string(i), "viewer" + std::to_string(i), "!ace", {}, 0});
        open_raffle(*state, clock);
        std::size_t next = 0;
        for (auto _ : st) {
            // Going back to viewer 0 needs a fresh raffle, or the joins would be repeats. With
            // kViewers iterations the index reaches 1000 only after the last join, so this matters
            // once the count is raised.
            if (next == viewers.size()) {
                st.PauseTiming();
                open_raffle(*state, clock);
                next = 0;
                st.ResumeTiming();
            }
            if (!streaming::bot::join_flash_raffle(app, viewers[next++], config, "ace")) {
                st.SkipWithError("the raffle did not take the keyword");
                return;
            }
        }
        // Catches a run whose joins all reported success but left no entrant behind. The mutex is
        // needed because the shared state is read directly here.
        std::lock_guard lock(state->part<streaming::bot::EngagementParts>().engage_state.mu);
        if (state->part<streaming::bot::EngagementParts>().engage_state.value.open_flash->entrants.empty()) st.SkipWithError("nobody was entered");
    }
}
BENCHMARK(BM_FlashRaffleJoin)->Iterations(kViewers)->Unit(benchmark::kMicrosecond);

}  // namespace
