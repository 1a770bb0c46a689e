// The roster enrichment of ten players the roster has not seen, against
// local Steam, Leetify and FACEIT services that each answer after 50 ms
// (target: under 2.6 s: 2 + 30 Steam requests one after another, then three
// rounds of profile workers), and the same roster again once everything is
// cached (target: under 10 ms, no request).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "scout/roster_enrich.hpp"
#include "stats/stats_db.hpp"
#include "support/roster_services.hpp"
#include "support/temp_dir.hpp"
#include "web/app_context.hpp"

namespace {

using namespace qivo;

constexpr std::int64_t kBaseId = 76561198000000000;

struct Setup {
    qivo::testing::TempDir tmp;
    ManualClock clock{Clock::WallTime{std::chrono::seconds{1772323200}}};
    platform::HeadlessShell shell;
    app::App app{shell, *web::generate_context(), clock};
    qivo::testing::FakeRosterServices services;
    std::vector<scout::CoplayEntry> candidates;

    Setup() {
        if (auto db = stats::open_stats_db(tmp.path() / "data")) app.states().put(*db);
        std::set<std::string> known;
        for (int i = 1; i <= 10; ++i) {
            scout::CoplayEntry c;
            c.steam_id64 = std::to_string(kBaseId + i);
            c.account_id = scout::account_id_from_steam_id(c.steam_id64);
            c.persona = "player " + std::to_string(i);
            known.insert(c.steam_id64);
            candidates.push_back(std::move(c));
        }
        services.set_known(std::move(known));
        services.set_delay(std::chrono::milliseconds{50});
    }

    // A roster state that has seen nobody.
    std::shared_ptr<scout::RosterState> fresh_state() {
        auto state = app.states().get<scout::RosterState>();
        if (!state) {
            state = std::make_shared<scout::RosterState>();
            app.states().put(state);
        }
        std::lock_guard p(state->profile_cache_mu);
        state->profile_cache.clear();
        std::lock_guard e(state->encounter_cache_mu);
        state->encounter_cache.clear();
        return state;
    }
};

void BM_RosterEnrichTenNewPlayers(benchmark::State& bench) {
    Setup setup;
    for (auto _ : bench) {
        bench.PauseTiming();
        setup.fresh_state();
        bench.ResumeTiming();
        benchmark::DoNotOptimize(scout::roster_enrich(setup.app, setup.candidates, "KEY"));
    }
}
BENCHMARK(BM_RosterEnrichTenNewPlayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RosterEnrichSameRosterAgain(benchmark::State& bench) {
    Setup setup;
    setup.fresh_state();
    (void)scout::roster_enrich(setup.app, setup.candidates, "KEY");
    for (auto _ : bench) benchmark::DoNotOptimize(scout::roster_enrich(setup.app, setup.candidates, "KEY"));
    bench.counters["requests_after_warmup"] = static_cast<double>(setup.services.requests().size());
}
BENCHMARK(BM_RosterEnrichSameRosterAgain)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
