// The chat bot's hot paths:
// - the ledger list on 100,000 balances and 1,000 bans (target under 100 ms);
// - the chat sender's pick behind 1,000 lines not yet due (under 100 µs);
// - one free reply command through the chat message handler with the large
//   streaming document, with tickets off and on (the ledger's upsert and ban
//   check in every line), each under 300 µs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "bench_ledger.hpp"
#include "bench_temp_dir.hpp"
#include "app/app.hpp"
#include "platform/headless/headless_shell.hpp"
#include "stats/stats_db.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/betting/ledger_commands.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/config/streaming_defaults.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/large_streaming_document.hpp"

namespace {

using namespace qivo;
using namespace std::chrono_literals;

// 100,000 balances and 1,000 bans.
constexpr const char* kLedgerSeed =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
    "INSERT INTO ledger_balance SELECT 'twitch:' || i, 'twitch', 'viewer ' || i, i % 977, "
    "1700000000 + i % 5000 FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
    "INSERT INTO ledger_ban SELECT 'twitch:' || (i * 97), 1 FROM n";

void BM_LedgerList(benchmark::State& st) {
    const qivo::bench::BenchTempDir temp(st, "ledger-bench");
    if (!temp) return;
    const char* dir = temp.c_str();
    {
        platform::HeadlessShell shell("app.qivo.bench", false, 0);
        app::App app{shell, web::AppContext{}};
        auto db = qivo::bench::open_bench_ledger(st, dir, kLedgerSeed);
        if (!db) return;
        app.states().put(db);
        for (auto _ : st) {
            auto rows = streaming::betting::streaming_ledger_list(app);
            benchmark::DoNotOptimize(rows);
        }
    }
}
BENCHMARK(BM_LedgerList)->Unit(benchmark::kMillisecond);

void BM_SenderPickBehindWaitingLines(benchmark::State& st) {
    ManualClock clock;
    streaming::bot::ChatSendQueue queue(clock, 1001);  // room for the due line behind them
    for (int i = 0; i < 1000; ++i) {
        streaming::bot::OutgoingChatMessage line;
        line.text = "waiting " + std::to_string(i);
        line.event = "scheduled";
        line.not_before = clock.now() + 10s;
        queue.requeue(std::move(line));
    }
    streaming::bot::OutgoingChatMessage due;
    due.text = "due";
    due.event = "command";
    for (auto _ : st) {
        queue.requeue(due);
        auto picked = queue.take_due(clock);
        benchmark::DoNotOptimize(picked);
    }
}
BENCHMARK(BM_SenderPickBehindWaitingLines)->Unit(benchmark::kMicrosecond);

// One free reply command through the handler with the large streaming
// document; with tickets on, each line also registers the viewer in a ledger
// of 100,000 balances and 1,000 bans and checks the ban (the reply reads the
// balance either way).
void handle_free_reply_command(benchmark::State& st, bool tickets) {
    const qivo::bench::BenchTempDir temp(st, "chat-handler-bench");
    if (!temp) return;
    ManualClock clock;
    platform::HeadlessShell shell("app.qivo.bench", false, 0);
    app::App app{shell, web::AppContext{}, clock};
    auto db = qivo::bench::open_bench_ledger(st, temp.c_str(), kLedgerSeed);
    if (!db) return;
    app.states().put(db);
    auto state = streaming::engine::streaming_state_new(clock);
    app.states().put(state);
    auto doc = streaming::config::streaming_config_from_json_value(qivo::testing::large_streaming_document());
    if (!doc) {
        st.SkipWithError(doc.error().c_str());
        return;
    }
    auto cfg = streaming::config::seed_streaming_defaults(std::move(*doc));
    cfg.tickets.enabled = tickets;
    cfg.betting.enabled = false;  // the configured command, not a bet, owns the line
    streaming::engine::engine_set_config(app, std::move(cfg));
    const streaming::bot::IncomingChatMessage message{"42", "Viewer", "!command_120 hello", {}, 0};
    for (auto _ : st) {
        streaming::bot::handle_chat_command(app, message);
        auto reply = state->chat_queue->take_due(clock);
        if (!reply) {
            st.SkipWithError("the command did not answer");
            return;
        }
        clock.advance(31s);  // past the command's cooldowns
    }
}

void BM_HandleFreeReplyCommand(benchmark::State& st) { handle_free_reply_command(st, false); }
BENCHMARK(BM_HandleFreeReplyCommand)->Unit(benchmark::kMicrosecond);

// Target under 300 µs, like the line above with tickets off.
void BM_HandleFreeReplyCommandWithTickets(benchmark::State& st) { handle_free_reply_command(st, true); }
BENCHMARK(BM_HandleFreeReplyCommandWithTickets)->Unit(benchmark::kMicrosecond);

}  // namespace
