// Counting lens uses: 8 writers on stats.db (WAL) through record_lens_usage
// (upsert and read-back under the StatsDb lock, then the "lens:usage" event),
// against the bare upsert and read-back under the same lock in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "bench_temp_dir.hpp"
#include "lens/lens_usage.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/stats_db.hpp"

namespace {

using namespace qivo;

// Runs the same load of concurrent lens uses through record_lens_usage and through hand-written
// SQL, so that the two times can be compared. Each benchmark opens a database in its own temporary
// directory, creates the table and passes a callable to run_writers. That starts the threads and
// returns once they have all finished, so an iteration covers the whole batch.
constexpr int kWriters = 8;
constexpr int kUsesPerWriter = 200;

std::shared_ptr<stats::StatsDb> open_db(benchmark::State& st, const bench::BenchTempDir& dir) {
    auto db = stats::open_stats_db(dir.c_str());
    if (!db) {
        st.SkipWithError(db.error().c_str());
        return nullptr;
    }
    // The lock is a temporary that ends with this condition. On a schema failure the handle is
    // still returned, but the skip already set keeps the timed loop from running.
    if (!lens::init_lens_usage_schema(*(*db)->lock())) st.SkipWithError("lens_usage schema");
    return *db;
}

template <class Use>
void run_writers(Use use) {
    // Destroying the vector joins the threads, and it goes before the parameter use, which they
    // hold by reference. The index w is copied because the loop goes on changing it.
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&use, w] {
            // Eight writers share four ids, so writers 1 and 5 both count "lens-1" and each row
            // gains 400 per iteration.
            const std::string id = "lens-" + std::to_string(w % 4);
            for (int i = 0; i < kUsesPerWriter; ++i) use(id);
        });
}

void BM_RecordLensUsage8Writers(benchmark::State& st) {
    bench::BenchTempDir dir(st, "lens-usage");
    if (!dir) return;
    auto db = open_db(st, dir);
    if (!db) return;
    // A shell that keeps no record of the events it is given.
    platform::HeadlessShell shell("app.qivo", false, 0);
    app::App app(shell, web::AppContext{});
    // record_lens_usage is given the app and no database, so this must come before the writers
    // start.
    app.states().put(db);
    for (auto _ : st) run_writers([&](const std::string& id) { lens::record_lens_usage(app, id, "A lens"); });
    // One iteration counts as 8 * 200 = 1600 items, in both benchmarks.
    st.SetItemsProcessed(st.iterations() * kWriters * kUsesPerWriter);
    app.shutdown();
}
BENCHMARK(BM_RecordLensUsage8Writers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareUpsertAndReadBack8Writers(benchmark::State& st) {
    bench::BenchTempDir dir(st, "lens-usage-bare");
    if (!dir) return;
    auto db = open_db(st, dir);
    if (!db) return;
    const auto use = [&](const std::string& id) {
        // Held to the end of the call, so no other writer gets between the upsert and the
        // read-back.
        auto conn = db->lock();
        // The first use of an id inserts a count of 1 and later ones add to it; rows persist
        // across iterations, so after the first uses the update path is the one measured.
        auto up = conn->prepare_cached(
            "INSERT INTO lens_usage (lens_id, name, count, synced, last_at) VALUES (?1, ?2, 1, 0, ?3) "
            "ON CONFLICT(lens_id) DO UPDATE SET count = count + 1, name = excluded.name, last_at = excluded.last_at");
        if (up && (*up)->bind_all(id, "A lens", std::int64_t{1}) && (*up)->run()) {
        }
        auto read = conn->prepare_cached("SELECT count FROM lens_usage WHERE lens_id = ?1");
        if (read && (*read)->bind_all(id)) benchmark::DoNotOptimize((*read)->single_int64());
    };
    for (auto _ : st) run_writers(use);
    st.SetItemsProcessed(st.iterations() * kWriters * kUsesPerWriter);
}
BENCHMARK(BM_BareUpsertAndReadBack8Writers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
