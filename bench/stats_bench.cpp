// The statistics database with a few years of play: 10,000 matches in 2,000
// sessions, each match with its stored scoreboard of ten players (about
// 8 KB). Every read model, the begin and the finish of a match, the
// scorelines of a rarely met player and a back-fill pass that finds
// nothing new.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/match_wiring.hpp"
#include "stats/encounters.hpp"
#include "stats/finalize.hpp"
#include "stats/history.hpp"
#include "stats/match_lifecycle.hpp"
#include "stats/match_recorder.hpp"
#include "stats/session_summary.hpp"
#include "stats/stats_db.hpp"
#include "stats/trends.hpp"
#include "stats/scoreboard.hpp"

namespace {

using namespace qivo;
using namespace qivo::stats;

// Also the highest match id after seeding: the rows go into a new database in order, and
// BM_FinalizeMatch deletes whatever lies above this number.
constexpr int kMatches = 10'000;
constexpr int kMatchesPerSession = 5;
constexpr int kPlayerPool = 20'000;
constexpr std::int64_t kStart = 1'600'000'000;
// Seconds between two match starts. A seeded match lasts 2300 of them, so 100 remain before the
// next one begins.
constexpr std::int64_t kMatchGap = 2'400;
const std::string kSelfId = "76561198000000001";
// Lies above the ids player_id can give for the pool, which end at 76561198000020099, so random
// draws never add a third meeting.
const std::string kRarelyMet = "76561198999999999";  // in two scoreboards only

const char* const kMaps[] = {"de_mirage", "de_inferno", "de_nuke", "de_ancient", "de_anubis", "de_vertigo",
                             "de_dust2"};

// The offset of 100 keeps the pool clear of kSelfId, which ends in 001.
std::string player_id(std::uint64_t n) { return std::to_string(76561198000000000ULL + 100 + n); }

// Ten lines of 24 rounds each, names and avatar addresses as the match sync
// stores them.
std::string scoreboard_of(int match) {
    std::vector<stats::ScoreboardPlayer> lines;
    // The seed depends on the match number alone, so a given match has the same scoreboard in
    // every run. The unsigned arithmetic wraps by definition, and each player below advances it by
    // one step.
    std::uint64_t seed = static_cast<std::uint64_t>(match) * 2654435761ULL + 12345;
    for (std::uint32_t i = 0; i < 10; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        stats::ScoreboardPlayer p;
        // The shift leaves 24 bits, which fit the cast; the remainder then keeps the id between
        // 40,000,000 and 40,999,999.
        p.account_id = 40'000'000 + static_cast<std::uint32_t>(seed >> 40) % 1'000'000;
        p.steam_id64 = i == 0 ? kSelfId : player_id((seed >> 33) % kPlayerPool);
        // Overrides the drawn id in the last slot of exactly two matches.
        // BM_ScorelinesOfARarelyMetPlayer fails unless it finds both.
        if (i == 9 && (match == 777 || match == 7'777)) p.steam_id64 = kRarelyMet;
        p.team = i < 5 ? 2 : 3;
        p.is_self = i == 0;
        p.name = fmt::format("player name {}", (seed >> 20) % 100'000);
        p.kills = static_cast<std::int32_t>((seed >> 10) % 30);
        p.deaths = static_cast<std::int32_t>((seed >> 15) % 25);
        p.assists = static_cast<std::int32_t>((seed >> 25) % 10);
        // Derived from the kills so that headshots never exceed them: 29 kills give 14. The score
        // is derived too, so 29 kills and 9 assists make 67.
        p.hs_kills = p.kills / 2;
        p.mvps = static_cast<std::int32_t>((seed >> 30) % 6);
        p.score = p.kills * 2 + p.assists;
        // The three padded fields always give 16 + 16 + 8 = 40 hexadecimal digits, so the address
        // has the same length for every player.
        p.avatar = fmt::format("https://avatars.steamstatic.com/{:016x}{:016x}{:08x}_full.jpg", seed, ~seed,
                               static_cast<std::uint32_t>(seed >> 7));
        // The first value is 0, 1 or 2 and the second is a single bit of the seed. The largest
        // shift is 26, well inside the 64 bits.
        for (int r = 0; r < 24; ++r) p.rounds.push_back({static_cast<std::uint8_t>((seed >> r) % 3), (seed >> (r + 3)) % 2 == 0});
        lines.push_back(std::move(p));
    }
    return stats::scoreboard_to_json(lines);
}

// For setup and cleanup, where a failure leaves nothing worth measuring. The timed loops report
// through expect instead, which marks only the one benchmark as failed.
void check(const Status& st) {
    if (!st) throw std::runtime_error(st.error());
}

// One database for the whole run, removed at exit.
struct BenchDb {
    std::filesystem::path dir;
    std::shared_ptr<StatsDb> db;
    std::int64_t last_session = 0;
    std::int64_t now = 0;
    // Size of the scoreboard stored last, not an average; it is only shown in a label.
    std::size_t board_bytes = 0;

    BenchDb() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // path is valid only after the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qivo-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        auto opened = open_stats_db(dir);
        if (!opened) throw std::runtime_error(opened.error());
        db = *opened;

        {
            // The inner block releases the statements and the lock before the back-fill is handed
            // the same database.
            auto lock = db->lock();
            // One transaction for all 12,000 inserts; without it SQLite would commit each row on
            // its own and the seeding would take far longer.
            check(lock->exec("BEGIN"));
            auto session = lock->prepare("INSERT INTO sessions (started_at, ended_at, net_result) VALUES (?1, ?2, ?3)");
            auto insert = lock->prepare(
                "INSERT INTO matches (map, mode, started_at, ended_at, result, score_self, score_enemy, kills, deaths, "
                "assists, mvps, score, adr, hs_pct, rounds_played, total_dmg, hs_kills, cs_rating, cs_rating_delta, "
                "source, scoreboard, session_id) VALUES (?1, 'premier', ?2, ?3, ?4, 13, ?5, ?6, ?7, 4, 3, 40, ?8, ?9, "
                "24, ?10, ?11, ?12, ?13, 'valve', ?14, ?15)");
            for (int i = 0; i < kMatches; ++i) {
                const std::int64_t started = kStart + i * kMatchGap;
                // True for matches 0, 5, 10 and so on. The session has to be inserted before its
                // first match because last_session is stored in that match and the four after it.
                if (i % kMatchesPerSession == 0) {
                    session->reset();
                    check(session->bind_all(started, started + kMatchesPerSession * kMatchGap, i % 3));
                    check(session->run());
                    last_session = lock->last_insert_rowid();
                }
                // The loss test comes first: match 33 divides by both 3 and 11 and is a loss,
                // while match 11 is a tie.
                const char* result = i % 3 == 0 ? "loss" : i % 11 == 0 ? "tie" : "win";
                const std::string board = scoreboard_of(i);
                board_bytes = board.size();
                // A prepared SQLite statement must be reset after a run before new values can be
                // bound to it.
                insert->reset();
                // The fifteen values follow the numbered placeholders, not the column list, which
                // also contains fixed values. The differing remainders make the columns repeat at
                // different intervals.
                check(insert->bind_all(kMaps[i % 7], started, started + 2300, result, i % 13, 10 + i % 20, 8 + i % 15,
                                       60.0 + i % 40, 30.0 + i % 50, 1500 + i % 900, 5 + i % 10, 10000 + i % 5000,
                                       i % 3 == 0 ? -80 : 85, board, last_session));
                check(insert->run());
            }
            check(lock->exec("COMMIT"));
        }
        // The players met, as the start-up back-fill records them.
        backfill_encounters(*db, [] {});
        // One gap after the last start, which is 1,624,000,000: 100 seconds after the last match
        // ended and exactly the stored end of the last session. The clocks of the benchmarks stand
        // here.
        now = kStart + kMatches * kMatchGap;
    }

    ~BenchDb() {
        // The database handle is let go before its files are deleted. The error code overload
        // keeps a failed removal from throwing out of the destructor.
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

BenchDb& bench_db() {
    // Built on the first call and then shared, so the seeding runs once and a run limited to the
    // parsing benchmarks skips it. If the constructor throws, the next call tries again.
    static BenchDb instance;
    return instance;
}

// Turns a failed result into a failed benchmark. SkipWithError does not leave the function: the
// rest of the iteration still runs, and the loop ends at its next check.
template <class T>
void expect(benchmark::State& state, const Result<T>& r) {
    if (!r) state.SkipWithError(r.error().c_str());
}

void BM_HistoryFirstPage(benchmark::State& state) {
    auto& b = bench_db();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto page = stats_get_history(*b.db, state.range(0), 0, std::nullopt);
        expect(state, page);
        // The answer the front end receives.
        bytes = app::to_reply(page)->json.size();
    }
    state.SetLabel(fmt::format("answer {} KB, stored scoreboards {} bytes", bytes / 1024, b.board_bytes));
}
BENCHMARK(BM_HistoryFirstPage)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_HistoryOneMapAtOffset1000(benchmark::State& state) {
    auto& b = bench_db();
    // Every seventh match is on this map, 1,429 in all, so a page of 20 at offset 1000 is still
    // full.
    const std::optional<std::string> map = "de_nuke";
    for (auto _ : state) {
        auto page = stats_get_history(*b.db, 20, 1000, map);
        expect(state, page);
        benchmark::DoNotOptimize(app::to_reply(page));
    }
}
BENCHMARK(BM_HistoryOneMapAtOffset1000)->Unit(benchmark::kMicrosecond);

void BM_SessionSummary(benchmark::State& state) {
    auto& b = bench_db();
    MatchRecorder recorder;
    ManualClock clock{Clock::WallTime{std::chrono::seconds{b.now}}};
    for (auto _ : state) {
        auto summary = stats_get_session(*b.db, recorder, 1'800'000'000, clock);
        // Two layers are checked: the query can fail, or succeed without a session. An empty
        // answer would be timed as if it were a summary.
        if (!summary || !summary->has_value()) state.SkipWithError("no session summary");
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_SessionSummary)->Unit(benchmark::kMicrosecond);

void BM_ChatSnapshot(benchmark::State& state) {
    auto& b = bench_db();
    for (auto _ : state) {
        // build_stats_snapshot takes the bare connection, so the caller must hold the lock, and
        // taking it counts towards each iteration.
        auto lock = b.db->lock();
        benchmark::DoNotOptimize(build_stats_snapshot(lock.conn()));
    }
}
BENCHMARK(BM_ChatSnapshot)->Unit(benchmark::kMicrosecond);

void BM_AllTime(benchmark::State& state) {
    auto& b = bench_db();
    for (auto _ : state) {
        auto all = stats_get_alltime(*b.db);
        expect(state, all);
        benchmark::DoNotOptimize(all);
    }
}
BENCHMARK(BM_AllTime)->Unit(benchmark::kMicrosecond);

void BM_MapStats(benchmark::State& state) {
    auto& b = bench_db();
    for (auto _ : state) {
        // The registered arguments 0 and 1 become false and true, giving one figure for each
        // setting of the flag.
        auto stats = stats_get_map_stats(*b.db, state.range(0) != 0);
        expect(state, stats);
        benchmark::DoNotOptimize(stats);
    }
}
BENCHMARK(BM_MapStats)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Trends(benchmark::State& state) {
    auto& b = bench_db();
    for (auto _ : state) {
        auto points = stats_get_trends(*b.db, 50, state.range(0) != 0);
        expect(state, points);
        benchmark::DoNotOptimize(points);
    }
}
BENCHMARK(BM_Trends)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TiltCheck(benchmark::State& state) {
    auto& b = bench_db();
    for (auto _ : state) {
        // The same three tilt settings as in BM_FinalizeMatch, so this figure can be read against
        // the full finish of a match.
        auto tilt = stats_get_tilt(*b.db, 3, true, 10);
        expect(state, tilt);
        benchmark::DoNotOptimize(tilt);
    }
}
BENCHMARK(BM_TiltCheck)->Unit(benchmark::kMicrosecond);

void BM_ScorelinesOfARarelyMetPlayer(benchmark::State& state) {
    auto& b = bench_db();
    for (auto _ : state) {
        auto lines = encounters_scorelines(*b.db, kRarelyMet);
        if (!lines || lines->size() != 2) state.SkipWithError("expected two scorelines");
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ScorelinesOfARarelyMetPlayer)->Unit(benchmark::kMicrosecond);

// The begin and the finish of a match through the application, as the
// commands run them, with the match hooks wired as the program wires them
// (the other subsystems are their stand-ins).
struct MatchApp {
    // The clock and the shell are declared before the app that is built on them, so they are
    // created earlier and destroyed later.
    ManualClock clock;
    platform::HeadlessShell shell;
    std::unique_ptr<app::App> app;
    MatchRecorder recorder;

    explicit MatchApp(BenchDb& b) : clock(Clock::WallTime{std::chrono::seconds{b.now}}) {
        shell.fail_operation("emit");  // the events are not kept; a failed emit is ignored
        app = std::make_unique<app::App>(shell, web::AppContext{}, clock);
        // The app shares ownership of the database, and the entry is in place before the match
        // hooks are wired.
        app->states().put(b.db);
        program::wire_match(*app);
    }
    // The destructor body runs before any member is destroyed, so the shutdown still finds the
    // recorder, the shell and the clock alive.
    ~MatchApp() { app->shutdown(); }
};

void BM_BeginMatch(benchmark::State& state) {
    auto& b = bench_db();
    // One app and one recorder serve all iterations, so their construction and wiring stay out of
    // the figure.
    MatchApp m(b);
    for (auto _ : state) {
        auto id = stats_begin_match(*m.app, *b.db, m.recorder, "de_nuke", "premier", 1'800'000'000, m.clock);
        expect(state, id);
    }
}
BENCHMARK(BM_BeginMatch)->Unit(benchmark::kMicrosecond);

void BM_FinalizeMatch(benchmark::State& state) {
    auto& b = bench_db();
    MatchApp m(b);
    FinalizeArgs args;
    args.map = "de_nuke";
    args.mode = "premier";
    args.kills = 20;
    args.deaths = 15;
    args.result = "win";
    args.tilt_streak = 3;
    args.tilt_enabled = true;
    args.tilt_window = 10;
    for (auto _ : state) {
        auto r = stats_finalize_match(*m.app, *b.db, m.recorder, args, m.clock);
        expect(state, r);
    }
    // The rows added are left out of the other figures' database.
    auto lock = b.db->lock();
    // Seeded matches hold the ids 1 to 10,000, so everything above was added by a benchmark. The
    // lock was taken after m was built and is therefore released before m shuts the app down.
    auto stmt = lock->prepare("DELETE FROM matches WHERE id > ?1");
    check(stmt->bind_all(kMatches));
    check(stmt->run());
}
// Each finish starts the post-match sync's worker, which waits on the
// standing clock until the end: a bounded number of runs.
BENCHMARK(BM_FinalizeMatch)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_BackfillPassFindingNothingNew(benchmark::State& state) {
    auto& b = bench_db();
    std::int64_t batches = 0;
    for (auto _ : state) {
        // Reset for each pass, so after the loop it holds the callbacks of the last pass and not a
        // running total.
        batches = 0;
        auto added = backfill_encounters(*b.db, [&] { ++batches; });
        // The BenchDb constructor has already recorded every seeded scoreboard, so any new row
        // means this was not the empty pass being measured.
        if (added != 0) state.SkipWithError("the repeated pass added rows");
    }
    // The callback is taken to run between batches, hence the + 1. The two flags turn the count
    // into seconds per batch: 4 batches in a pass of 0.2 s would show 0.05.
    state.counters["per_batch_s"] = benchmark::Counter(
        static_cast<double>(batches + 1), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(fmt::format("{} scoreboards per batch", kBackfillBatch));
}
BENCHMARK(BM_BackfillPassFindingNothingNew)->Unit(benchmark::kMillisecond);

void BM_ParseScoreboard(benchmark::State& state) {
    const std::string board = scoreboard_of(1);
    state.SetLabel(std::to_string(board.size()) + " bytes");
    for (auto _ : state) benchmark::DoNotOptimize(stats::parse_scoreboard(board));
}
BENCHMARK(BM_ParseScoreboard)->Unit(benchmark::kMicrosecond);

void BM_StoredScoreboardKeptAsItStands(benchmark::State& state) {
    // The same scoreboard as in BM_ParseScoreboard, so the two figures compare a full parse with
    // from_text on equal input.
    const std::string board = scoreboard_of(1);
    for (auto _ : state) benchmark::DoNotOptimize(stats::StoredScoreboard::from_text(board));
}
BENCHMARK(BM_StoredScoreboardKeptAsItStands)->Unit(benchmark::kMicrosecond);

}  // namespace
