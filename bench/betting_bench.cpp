// Betting on a temp WAL stats.db with the real ledger: 5,000 viewers each
// placing one !bet through the chat command against the wager store alone
// (the command must keep at least 0.8 of its rate; p99 reported), settling
// a 10,000-wager pari-mutuel market (under 250 ms, the whole pool paid) and
// the start-up refund of 10,000 open rows (under 250 ms). Each target is a
// counter ("meets_target"): timings on a loaded machine are not failures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/sqlite.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/stats_db.hpp"
#include "streaming/betting/bet_chat.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/betting/round_markets.hpp"
#include "streaming/betting/wager_store.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/betting/betting_state.hpp"
#include "web/app_context.hpp"

namespace {

using namespace qivo;
using namespace qivo::streaming;
using Millis = std::chrono::duration<double, std::milli>;

// Runs three betting jobs, each on a Bench: an application with a real stats database in a temp
// folder, made anew for every iteration. Set-up fills the ledger or the wager table, the job is
// timed by hand with the steady clock, and the outcome is then checked, so that a fast run that
// lost wagers or money ends as an error. The database and the streaming state reach the betting
// calls through the application's states.
constexpr int kViewers = 5'000;
constexpr int kLargeMarket = 10'000;

// An application with the streaming state, betting on and a fresh stats.db.
struct Bench {
    std::filesystem::path dir;
    // Shell and clock stand before the application and the state made from them, so they are built
    // first and destroyed after them.
    platform::HeadlessShell shell;
    ManualClock clock;
    std::unique_ptr<app::App> app;
    std::shared_ptr<engine::StreamingState> state = engine::streaming_state_new(clock);
    std::shared_ptr<stats::StatsDb> db;
    config::StreamingConfig config;

    Bench() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qivo-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        app = std::make_unique<app::App>(shell, *web::generate_context(), clock);
        auto opened = stats::open_stats_db(dir);
        if (!opened) throw std::runtime_error(opened.error());
        db = *opened;
        {
            auto lock = db->lock();
            if (!betting::init_ledger_schema(*lock) || !lock->exec(betting::kBetWagerSchema))
                throw std::runtime_error("schema");
        }
        app->states().put(db);
        app->states().put(state);
        config.automation_enabled = config.tickets.enabled = config.betting.enabled = true;
        config.betting.round.enabled = true;
        config.betting.round.max_stake = 0;
        config.betting.survive.enabled = config.betting.match.enabled = false;
        // The cached copy must equal `config`, which the benchmarks also pass to betting calls
        // directly; a later change to one does not reach the other.
        std::lock_guard lock(state->config_cache.mu);
        state->config_cache.value = config;
    }
    // The database files lie in the folder, so the application goes first. The error code keeps a
    // failed removal from throwing out of the destructor.
    ~Bench() {
        app->shutdown();
        app.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Credits viewers "0" to `viewers` - 1 in one transaction, so thousands of credits cost one
    // commit. The lock is taken first and so is released last, after the transaction object is
    // gone.
    void fund(int viewers, std::int64_t amount) {
        auto lock = db->lock();
        SqliteTransaction tx(*lock);
        for (int i = 0; i < viewers; ++i)
            betting::credit_viewer(*lock, "twitch", std::to_string(i), "viewer" + std::to_string(i), amount, "seed",
                                   std::nullopt, 0);
        if (!tx.commit()) throw std::runtime_error("fund");
    }
};

// Takes the value at index size * 0.99 of a sorted copy, so the caller's order stays. With 5,000
// times that is index 4,950, with 49 entries after it. The list must not be empty.
double p99(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[static_cast<std::size_t>(ms.size() * 0.99)];
}

// Each viewer gets 1,000,000 and stakes 10 twice, once in the store and once in chat, so the
// balance is ample. Building the Bench falls inside the iteration, so the counters, not the
// benchmark's own time, are the figures to read.
void BM_ChatBetsAgainstTheStore(benchmark::State& st) {
    for (auto _ : st) {
        Bench b;
        b.fund(kViewers, 1'000'000);
        // The chat command needs an open market; the check below looks for it as rw-1-0.
        betting::open_round_markets(*b.app, 0, true);
        // Viewer by viewer, the store alone (on a market of its own) and
        // the chat command, so both meet the same load and the same WAL.
        std::vector<double> store_ms, chat_ms;
        double store_s = 0, chat_s = 0;
        for (int i = 0; i < kViewers; ++i) {
            const auto id = std::to_string(i);
            auto a = std::chrono::steady_clock::now();
            auto r = betting::record_wager(*b.app, "store-1", "twitch:" + id, "twitch", id, "viewer" + id, "win", 10,
                                           "bet:win");
            auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
            store_ms.push_back(took * 1000);
            store_s += took;
            if (r != betting::WagerPlacement::placed) st.SkipWithError("store wager not placed");

            bot::IncomingChatMessage m{id, "viewer" + id, "!bet win 10", config::PlatformId::Twitch, 0};
            a = std::chrono::steady_clock::now();
            betting::handle_bet_command(*b.app, m, b.config, "bet", i % 2 ? "win 10" : "loss 10");
            took = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
            chat_ms.push_back(took * 1000);
            chat_s += took;
        }
        const auto snap = betting::streaming_bet_state(*b.app);
        // Stays -1 when the market is not found, so the check below fails then too. The full pool
        // is 5,000 bets of 10, or 50,000.
        std::int64_t pool = -1;
        if (snap)
            for (const auto& m : snap->markets)
                if (m.id == "rw-1-0") pool = m.total_pool;
        if (pool != 10 * kViewers)
            st.SkipWithError("not every chat wager was placed");
        // The viewer count cancels out, leaving store time over chat time: 2.0 s in the store and
        // 2.5 s in chat give 0.8, which just meets the target.
        const double ratio = (kViewers / chat_s) / (kViewers / store_s);
        st.counters["chat_wagers_per_s"] = kViewers / chat_s;
        st.counters["store_wagers_per_s"] = kViewers / store_s;
        st.counters["chat_to_store"] = ratio;
        st.counters["chat_p99_ms"] = p99(chat_ms);
        st.counters["store_p99_ms"] = p99(store_ms);
        // Timings are figures to read, not failures: a loaded machine moves them.
        st.counters["meets_target"] = ratio >= 0.8 ? 1 : 0;
    }
}
BENCHMARK(BM_ChatBetsAgainstTheStore)->Iterations(1)->Unit(benchmark::kMillisecond);

// Puts the market together by hand, with the same wagers in memory and in bet_wager, so that the
// hand-timed part is settling alone.
void BM_SettleLargePariMutuelMarket(benchmark::State& st) {
    for (auto _ : st) {
        Bench b;
        b.fund(kLargeMarket, 1'000'000);
        betting::BetMarket m;
        m.id = "rw-1-0";
        m.label = "big";
        m.options = {betting::BetOption{"win", "Win"}, betting::BetOption{"loss", "Loss"}};
        m.match_number = 1;
        std::int64_t pool = 0;
        {
            auto lock = b.db->lock();
            SqliteTransaction tx(*lock);
            for (int i = 0; i < kLargeMarket; ++i) {
                const auto id = std::to_string(i);
                // Stakes run from 1 to 97 and start over, which adds up to a pool of 489,604.
                // Every third viewer, from 0 on, bets loss: 3,334 against 6,666 on win.
                const std::uint32_t stake = 1 + static_cast<std::uint32_t>(i % 97);
                const std::string option = i % 3 ? "win" : "loss";
                m.wagers["twitch:" + id] = betting::Wager{"twitch", id, "viewer" + id, option, stake};
                auto stmt = lock->prepare_cached(
                    "INSERT INTO bet_wager (market_id, viewer_key, platform, display, option, stake, ts, settled) "
                    "VALUES (?1, ?2, 'twitch', ?3, ?4, ?5, 0, 0)");
                (void)(*stmt)->bind_all(m.id, "twitch:" + id, "viewer" + id, option, stake);
                (void)(*stmt)->run();
                pool += stake;
            }
            (void)tx.commit();
        }
        {
            std::lock_guard lock(b.state->part<streaming::betting::BettingParts>().betting_state.mu);
            betting::insert_market(b.state->part<streaming::betting::BettingParts>().betting_state.value, std::move(m));
        }
        const auto t0 = std::chrono::steady_clock::now();
        betting::settle_market(*b.app, b.config, "rw-1-0", "win");
        const double ms = Millis(std::chrono::steady_clock::now() - t0).count();
        const auto snap = betting::streaming_bet_state(*b.app);
        // Without a snapshot or a result this is -1, which cannot equal the pool. The comparison
        // below is exact, so even one unit left over from rounding shares would show.
        const auto paid = snap && !snap->results.empty() ? snap->results.back().payout : -1;
        st.counters["settle_ms"] = ms;
        st.counters["paid"] = static_cast<double>(paid);
        st.counters["pool"] = static_cast<double>(pool);
        if (paid != pool) st.SkipWithError("the pool was not paid out whole");
        st.counters["meets_target"] = ms < 250 ? 1 : 0;
    }
}
BENCHMARK(BM_SettleLargePariMutuelMarket)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each row has a viewer of its own, spread over the markets m-0 to m-6, so each must leave the
// table and make one bet-refund entry.
void BM_StartUpRefund(benchmark::State& st) {
    for (auto _ : st) {
        Bench b;
        {
            auto lock = b.db->lock();
            SqliteTransaction tx(*lock);
            for (int i = 0; i < kLargeMarket; ++i) {
                auto stmt = lock->prepare_cached(
                    "INSERT INTO bet_wager (market_id, viewer_key, platform, display, option, stake, ts, settled) "
                    "VALUES (?1, ?2, 'twitch', 'v', 'win', 10, 0, 0)");
                (void)(*stmt)->bind_all("m-" + std::to_string(i % 7), "twitch:" + std::to_string(i));
                (void)(*stmt)->run();
            }
            (void)tx.commit();
        }
        // The block above has committed and let go of the database lock, so the refund starts from
        // stored rows with the lock free.
        const auto t0 = std::chrono::steady_clock::now();
        betting::refund_open_wagers(*b.app);
        const double ms = Millis(std::chrono::steady_clock::now() - t0).count();
        st.counters["refund_ms"] = ms;
        auto lock = b.db->lock();
        // The fallbacks differ so that a failed query fails the check: -1 is not the 0 rows
        // wanted, and 0 is not the 10,000 entries.
        if (lock->query_int64("SELECT COUNT(*) FROM bet_wager").value_or(-1) != 0 ||
            lock->query_int64("SELECT COUNT(*) FROM ledger_entry WHERE reason = 'bet-refund'").value_or(0) !=
                kLargeMarket)
            st.SkipWithError("not every row was refunded");
        st.counters["meets_target"] = ms < 250 ? 1 : 0;
    }
}
BENCHMARK(BM_StartUpRefund)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
