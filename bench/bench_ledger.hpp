#pragma once
// A stats database in a benchmark's temp folder with the viewer ledger's
// tables, seeded by `seed_sql`. Nothing (and the benchmark skipped with the
// reason) when it cannot be made.
#include <memory>
#include <string_view>

#include <benchmark/benchmark.h>

#include "stats/stats_db.hpp"
#include "streaming/betting/ledger.hpp"

namespace qivo::bench {

inline std::shared_ptr<stats::StatsDb> open_bench_ledger(benchmark::State& st, const char* dir,
                                                         std::string_view seed_sql) {
    auto db = stats::open_stats_db(dir);
    if (!db) {
        st.SkipWithError(db.error().c_str());
        return nullptr;
    }
    auto lock = (*db)->lock();
    if (!streaming::betting::init_ledger_schema(*lock) || !lock->exec(seed_sql)) {
        st.SkipWithError("no ledger");
        return nullptr;
    }
    return *db;
}

}  // namespace qivo::bench
