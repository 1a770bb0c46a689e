// How long one leaderboard build holds the stats database: the ten
// grouped-first lists against the ten plain join-then-group statements, in
// the same run on the same journal (100,000 entries of 5,000 viewers, and
// 1,000,000 reported). The target (at most a tenth of the join-then-group
// time on 100,000 entries) is a counter ("meets_target"): timings on a
// loaded machine are not failures.
#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_ledger.hpp"
#include "bench_temp_dir.hpp"
#include "streaming/bot/leaderboard.hpp"
#include "support/leaderboard_reference.hpp"

namespace {

using namespace qivo;
using Ms = std::chrono::duration<double, std::milli>;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr int kViewers = 5000;
constexpr int kRounds = 3;  // the best of three of each side

// Viewers, a few bans, and `entries` journal rows over 60 days with every
// kind of reason. The journal is appended with the wall clock, so its times
// rise with its ids, as in a real ledger; viewers take turns.
std::string seed_sql(std::int64_t entries) {
    const std::string n = std::to_string(entries);
    const std::string viewer = "((i * 7919) % " + std::to_string(kViewers) + ")";
    return "BEGIN;"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kViewers - 1) +
           ") INSERT INTO ledger_balance (viewer_key, platform, display, balance, updated) "
           "SELECT CASE i % 3 WHEN 0 THEN 'kick:' ELSE 'twitch:' END || i, CASE i % 3 WHEN 0 THEN 'kick' ELSE 'twitch' END, "
           "'viewer' || i, 0, 0 FROM n;"
           "INSERT INTO ledger_ban (viewer_key, ts) SELECT viewer_key, 0 FROM ledger_balance WHERE rowid % 97 = 0;"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + " - 1"
           ") INSERT INTO ledger_entry (viewer_key, platform, delta, reason, event_id, ts) "
           "SELECT CASE " + viewer + " % 3 WHEN 0 THEN 'kick:' ELSE 'twitch:' END || " + viewer + ", CASE " + viewer +
           " % 3 WHEN 0 THEN 'kick' ELSE 'twitch' END, (abs(random()) % 61) - 30, CASE abs(random()) % 5 WHEN 0 THEN "
           "'bet:match' WHEN 1 THEN 'admin' WHEN 2 THEN '!boom' ELSE 'raffle' END, NULL, " +
           std::to_string(kNow - 5'184'000) + " + i * 5184000 / " + n + " FROM n;"
           "COMMIT;";
}

template <class F>
double best_ms(F&& f) {
    double best = 1e300;
    for (int r = 0; r < kRounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, Ms(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void BM_LeaderboardHoldsTheDatabase(benchmark::State& st) {
    const std::int64_t entries = st.range(0);
    bench::BenchTempDir dir(st, "leaderboard");
    if (!dir) return;
    auto db = bench::open_bench_ledger(st, dir.c_str(), seed_sql(entries));
    if (!db) return;
    const streaming::bot::LeaderboardStarts starts{kNow - streaming::bot::kMonthSecs, kNow - streaming::bot::kWeekSecs,
                                                   kNow - streaming::bot::kDaySecs, kNow - 3600};
    const std::int64_t window_starts[] = {0, starts.monthly, starts.weekly, starts.daily, starts.session};
    for (auto _ : st) {
        auto lock = db->lock();
        std::size_t rows = 0;
        const double grouped = best_ms([&] {
            auto payload = streaming::bot::leaderboard_payload(*lock, "coins", starts);
            benchmark::DoNotOptimize(payload);
        });
        const double reference = best_ms([&] {
            rows = 0;
            for (bool earners : {true, false})
                for (std::int64_t start : window_starts)
                    rows += qivo::testing::reference_leaderboard_list(*lock, earners, start).size();
        });
        st.counters["grouped_ms"] = grouped;
        st.counters["join_then_group_ms"] = reference;
        st.counters["ratio"] = grouped / reference;
        st.counters["rows"] = static_cast<double>(rows);
        if (entries == 100'000) st.counters["meets_target"] = grouped <= 0.1 * reference ? 1 : 0;
    }
}
BENCHMARK(BM_LeaderboardHoldsTheDatabase)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
