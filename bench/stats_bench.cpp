// The match history and the session summary on a stats.db of 10,000 matches.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "stats/history.hpp"
#include "stats/match_recorder.hpp"
#include "stats/session_summary.hpp"
#include "stats/stats_db.hpp"
#include "sync/scoreboard.hpp"

namespace {

using namespace qivo;
using namespace qivo::stats;

constexpr int kMatches = 10'000;
constexpr std::int64_t kStart = 1'700'000'000;

const char* const kMaps[] = {"de_mirage", "de_inferno", "de_nuke", "de_ancient", "de_anubis", "de_vertigo",
                             "de_dust2"};

std::string sample_scoreboard() {
    std::vector<sync::ScoreboardPlayer> lines;
    for (std::uint32_t i = 0; i < 10; ++i) {
        sync::ScoreboardPlayer p;
        p.account_id = 1000 + i;
        p.steam_id64 = std::to_string(76561197960265728ULL + p.account_id);
        p.team = i < 5 ? 0 : 1;
        p.is_self = i == 0;
        p.name = "player" + std::to_string(i);
        p.kills = 18;
        p.deaths = 15;
        for (int r = 0; r < 24; ++r) p.rounds.push_back({static_cast<std::uint8_t>(r % 3), r % 4 == 0});
        lines.push_back(std::move(p));
    }
    return sync::scoreboard_to_json(lines);
}

// One database for the whole run, removed at exit.
struct BenchDb {
    std::filesystem::path dir;
    std::shared_ptr<StatsDb> db;
    std::int64_t session = 0;

    BenchDb() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qivo-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        auto opened = open_stats_db(dir);
        if (!opened) throw std::runtime_error(opened.error());
        db = *opened;

        auto lock = db->lock();
        auto check = [](const Status& st) {
            if (!st) throw std::runtime_error(st.error());
        };
        check(lock->exec("BEGIN"));
        auto session_stmt = lock->prepare("INSERT INTO sessions (started_at, ended_at) VALUES (?1, ?2)");
        check(session_stmt->bind_all(kStart, kStart + kMatches * 2400));
        check(session_stmt->run());
        session = lock->last_insert_rowid();

        const std::string board = sample_scoreboard();
        auto insert = lock->prepare(
            "INSERT INTO matches (map, mode, started_at, ended_at, result, score_self, score_enemy, kills, deaths, "
            "assists, mvps, score, adr, hs_pct, rounds_played, total_dmg, hs_kills, cs_rating, cs_rating_delta, "
            "scoreboard, session_id) VALUES (?1, 'premier', ?2, ?3, ?4, 13, ?5, ?6, ?7, 4, 3, 40, ?8, ?9, 24, ?10, "
            "?11, ?12, ?13, ?14, ?15)");
        for (int i = 0; i < kMatches; ++i) {
            const std::int64_t started = kStart + i * 2400;
            const char* result = i % 3 == 0 ? "loss" : "win";
            insert->reset();
            check(insert->bind_all(kMaps[i % 7], started, started + 2300, result, i % 13, 10 + i % 20, 8 + i % 15,
                                   60.0 + i % 40, 30.0 + i % 50, 1500 + i % 900, 5 + i % 10, 10000 + i,
                                   i % 3 == 0 ? -80 : 85, board, session));
            check(insert->run());
        }
        check(lock->exec("COMMIT"));
    }

    ~BenchDb() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

BenchDb& bench_db() {
    static BenchDb instance;
    return instance;
}

void BM_HistoryFirstPage(benchmark::State& state) {
    auto& b = bench_db();
    for (auto _ : state) {
        auto page = stats_get_history(*b.db, state.range(0), 0, std::nullopt);
        if (!page) state.SkipWithError(page.error().c_str());
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_HistoryFirstPage)->Arg(20)->Arg(100);

void BM_HistoryDeepPageOneMap(benchmark::State& state) {
    auto& b = bench_db();
    const std::optional<std::string> map = "de_nuke";
    for (auto _ : state) {
        auto page = stats_get_history(*b.db, 20, 1000, map);
        if (!page) state.SkipWithError(page.error().c_str());
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_HistoryDeepPageOneMap);

void BM_HistoryEverything(benchmark::State& state) {
    auto& b = bench_db();
    for (auto _ : state) {
        auto page = stats_get_history(*b.db, -1, 0, std::nullopt);
        if (!page || page->items.size() != kMatches) state.SkipWithError("not every match was read");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_HistoryEverything)->Unit(benchmark::kMillisecond);

void BM_SessionSummary(benchmark::State& state) {
    auto& b = bench_db();
    MatchRecorder recorder;
    const std::int64_t now = kStart + kMatches * 2400;
    for (auto _ : state) {
        auto summary = stats_get_session(*b.db, recorder, 1'800'000, now);
        if (!summary || !summary->has_value()) state.SkipWithError("no session summary");
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_SessionSummary)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
void BM_ParseScoreboard(benchmark::State& state) {
    const std::string board = sample_scoreboard();
    state.SetLabel(std::to_string(board.size()) + " bytes");
    for (auto _ : state) benchmark::DoNotOptimize(sync::parse_scoreboard(board));
}
BENCHMARK(BM_ParseScoreboard);
}  // namespace
