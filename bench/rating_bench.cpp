// The rating reconciliation over a long premier history with nothing to
// write (the full pass beside the bare walk of its rows, and the pass after
// the newest match), the merge of a large sync into its live twins, and the
// walk of a replay head the size of a real download.
#include <benchmark/benchmark.h>

#include <bzlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/clock.hpp"
#include "stats/stats_db.hpp"
#include "support/proto_writer.hpp"
#include "sync/demo_header.hpp"
#include "stats/live_rank.hpp"
#include "sync/match_merge.hpp"

namespace {

using namespace qivo;

constexpr std::int64_t kStart = 1'600'000'000;
constexpr std::int64_t kGap = 2'400;

void check(const Status& st) {
    if (!st) throw std::runtime_error(st.error());
}

// A stats.db in its own temp folder, removed at the end.
struct BenchDb {
    std::filesystem::path dir;
    std::shared_ptr<stats::StatsDb> db;

    BenchDb() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qivo-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        auto opened = stats::open_stats_db(dir);
        if (!opened) throw std::runtime_error(opened.error());
        db = *opened;
    }
    ~BenchDb() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// 10,000 premier matches rated by Steam, a few from readings, already
// reconciled: every full pass reads them all and writes nothing. Returns the
// newest match's id.
std::int64_t fill_rated_history(BenchDb& b) {
    auto lock = b.db->lock();
    check(lock->exec("BEGIN"));
    auto insert = lock->prepare(
        "INSERT INTO matches (map, mode, started_at, result, cs_rating, cs_rating_delta, cs_rating_source, "
        "ocr_pre_rating, ocr_confidence) VALUES ('de_mirage', 'premier', ?1, ?2, ?3, ?4, 'gc', ?5, ?6)");
    std::int64_t rating = 12'000;
    for (int i = 0; i < 10'000; ++i) {
        const bool win = i % 3 != 0;
        const std::int64_t delta = win ? 25 : -22;
        rating += delta;
        const bool read = i % 10 == 0;
        insert->reset();
        check(insert->bind_all(kStart + i * kGap, win ? "win" : "loss", rating, delta,
                               read ? std::optional<std::int64_t>(rating - delta) : std::nullopt,
                               read ? std::optional<std::int64_t>(95) : std::nullopt));
        check(insert->run());
    }
    check(lock->exec("COMMIT"));
    check(stats::recompute_deltas(lock.conn(), kStart));
    return lock->last_insert_rowid();
}

void BM_RecomputeDeltasNothingToWrite(benchmark::State& state) {
    BenchDb b;
    fill_rated_history(b);
    for (auto _ : state) {
        auto lock = b.db->lock();
        check(stats::recompute_deltas(lock.conn(), kStart));
    }
}
BENCHMARK(BM_RecomputeDeltasNothingToWrite)->Unit(benchmark::kMillisecond);

// The reference of the full pass: the same rows stepped through by the same
// statement, nothing read from them.
void BM_RatingRowsIndexWalk(benchmark::State& state) {
    BenchDb b;
    fill_rated_history(b);
    for (auto _ : state) {
        auto lock = b.db->lock();
        auto stmt = lock->prepare(
            "SELECT id, cs_rating, cs_rating_source, cs_rating_delta, ocr_pre_rating, ocr_confidence, result, "
            "rating_delta_exact FROM matches WHERE mode = 'premier' ORDER BY started_at ASC, id ASC");
        std::size_t rows = 0;
        check(stmt->for_each_row([&](const SqliteRow&) { ++rows; }));
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_RatingRowsIndexWalk)->Unit(benchmark::kMillisecond);

// The pass after a finished match that is the newest: only it and the one
// before it are walked.
void BM_RecomputeNewestDeltas(benchmark::State& state) {
    BenchDb b;
    const std::int64_t newest = fill_rated_history(b);
    for (auto _ : state) {
        auto lock = b.db->lock();
        check(stats::recompute_newest_deltas(lock.conn(), newest, kStart));
    }
}
BENCHMARK(BM_RecomputeNewestDeltas)->Unit(benchmark::kMicrosecond);

// 1,000 live matches and their 1,000 synced twins (every other one found by
// its scores only), merged in one run with a ranking.
void BM_MergeSyncedMatches(benchmark::State& state) {
    BenchDb b;
    const char* const maps[] = {"de_mirage", "de_inferno", "de_nuke", "de_ancient"};
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto lock = b.db->lock();
            check(lock->exec("DELETE FROM matches; BEGIN"));
            auto insert = lock->prepare(
                "INSERT INTO matches (map, mode, started_at, result, score_self, score_enemy, kills, hs_kills, source, "
                "share_code) VALUES (?1, ?2, ?3, 'win', 13, ?4, 20, 9, ?5, ?6)");
            for (int i = 0; i < 1'000; ++i) {
                const std::int64_t at = kStart + i * kGap;
                const std::string map = maps[i % 4];
                insert->reset();
                check(insert->bind_all(map, "competitive", at, i % 12, "gsi", std::optional<std::string>()));
                check(insert->run());
                insert->reset();
                check(insert->bind_all(i % 2 ? map : std::string(), "premier", at + 90, i % 12, "sync",
                                       "CSGO-" + std::to_string(i)));
                check(insert->run());
            }
            check(lock->exec("COMMIT"));
        }
        state.ResumeTiming();
        check(sync::merge_synced_matches(*b.db, sync::PremierRanking{15'000, 20}, Clock::system()));
    }
}
BENCHMARK(BM_MergeSyncedMatches)->Unit(benchmark::kMillisecond);

// A 1.5 MiB download of a replay whose first 512 KiB hold no header: the
// whole decompression budget is spent and every frame walked.
void BM_DemoPrefixWalk(benchmark::State& state) {
    std::string raw("PBDEMS2\0", 8);
    raw += std::string(8, '\0');
    std::uint64_t seed = 88172645463325252ull;
    while (raw.size() < 3'000'000) {
        std::string payload(4'000, '\0');
        for (auto& c : payload) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            c = static_cast<char>(seed);
        }
        raw += qivo::testing::ProtoWriter::varint(7) + qivo::testing::ProtoWriter::varint(1) +
               qivo::testing::ProtoWriter::varint(payload.size()) + payload;
    }
    unsigned int size = static_cast<unsigned int>(raw.size() + raw.size() / 50 + 1024);
    std::string compressed(size, '\0');
    if (BZ2_bzBuffToBuffCompress(compressed.data(), &size, raw.data(), static_cast<unsigned int>(raw.size()), 9, 0,
                                 30) != BZ_OK)
        throw std::runtime_error("bzip2 failed");
    compressed.resize(std::min<std::size_t>(size, sync::kDemoRangeBytes));
    for (auto _ : state) benchmark::DoNotOptimize(sync::parse_demo_prefix(compressed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(compressed.size()));
}
BENCHMARK(BM_DemoPrefixWalk)->Unit(benchmark::kMillisecond);

}  // namespace
