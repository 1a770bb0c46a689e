/*
 * Tests drive the betting code here as chatters would and read back what it did. The constructor
 * makes the two tables, fills config_ and only then calls install(), so a test that changes
 * config_ later calls install() again. Chat goes in through say(), which parses the text and hands
 * it to the bet handler, while fund() credits the ledger directly. Results come back through
 * lines(), which empties the chat queue as it reads, and through snapshot(), on which market_ids()
 * and market() are built.
 */
#pragma once
// The give-away application with betting switched on: the wager table in
// the temp stats.db, the round, survive and match markets enabled, and
// short templates that show every placeholder, so a test reads back the
// markets, the chat lines, the snapshots and the ledger.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "engage_fixture.hpp"
#include "streaming/betting/bet_chat.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/betting/wager_store.hpp"
#include "streaming/engine/chat_message.hpp"
#include "streaming/betting/betting_state.hpp"

namespace qivo::streaming::engine {

class BettingFixture : public EngageFixture {
protected:
    BettingFixture() {
        exec(std::string(betting::kBetWagerSchema));
        exec(std::string(betting::kBetResultSchema));
        auto& b = config_.betting;
        b.enabled = true;
        b.round.enabled = b.survive.enabled = b.match.enabled = true;
        b.round.payout = b.survive.payout = b.match.payout = betting::PayoutKind::parimutuel;
        b.round.max_stake = b.survive.max_stake = b.match.max_stake = 1000;
        b.match.lock_round = 3;
        b.platform_scope = betting::PlatformScope::both;
        b.include_broadcaster = true;
        // manual() repeats this text word for word, so a change here belongs there too if manual
        // and automatic markets are to print alike.
        const std::string settle = "{market}: {result} {winners} {payoutVerb} {payout} {currency} {payoutModel} {mult}";
        b.round.start = {true, "open round {round} {currency}"};
        b.survive.start = {true, "open survive {round}"};
        b.match.start = {true, "open match {lockRound} {currency}"};
        b.round.settle = b.survive.settle = b.match.settle = {true, settle};
        b.placed = {true, "placed {user} {amount} {currency} {option} {poolA}/{poolB}"};
        b.closed = {true, "closed {user}"};
        b.pool = {true, "pool {market} {optionA}={totalA} {optionB}={totalB} {currency}"};
        b.mybets = {true, "mybets {user}: {bets}"};
        b.void_message = {true, "void {market}"};
        b.manual = {manual("vs", "Who wins?", "Vitality", "Spirit", 0)};
        // Differs from the default "coins", so a reply that ignores the configured name shows up
        // in the text.
        config_.tickets.currency_name = "pts";
        config_.tickets.insufficient_template = "poor {user} {command} {price} {currency} {balance}";
        install();
    }

    // Fields not set here, such as the payout kind, keep their ManualBet defaults; the
    // constructor's parimutuel setting covers only the three automatic markets.
    static betting::ManualBet manual(std::string id, std::string question, std::string a, std::string b,
                                     std::uint32_t window) {
        betting::ManualBet m;
        m.id = std::move(id);
        m.question = std::move(question);
        m.option_a = std::move(a);
        m.option_b = std::move(b);
        m.window_seconds = window;
        m.start = {true, "manual {question}: {optionA} or {optionB} ({currency})"};
        m.settle = {true, "{market}: {result} {winners} {payoutVerb} {payout} {currency} {payoutModel} {mult}"};
        return m;
    }

    // One chat line through the betting step; the command word as the chat
    // bot parses it.
    bool say(config::PlatformId platform, const std::string& id, const std::string& name, const std::string& text,
             std::uint8_t permission = 0) {
        auto cmd = bot::parse_chat_command(text);
        EXPECT_TRUE(cmd) << text;
        // Text that is no command has already failed the test above; returning here keeps the
        // empty optional from being dereferenced below.
        if (!cmd) return false;
        bot::IncomingChatMessage m{id, name, text, platform, permission};
        // The handler gets config_ itself, so a changed field reaches it even before the next
        // install().
        return betting::handle_bet_command(app_, m, config_, cmd->name, cmd->rest);
    }
    // The name comes from the id: tw("1", ...) speaks as "T1" and kk("1", ...) as "K1", so equal
    // ids on both platforms stay apart in the chat lines.
    bool tw(const std::string& id, const std::string& text) { return say(config::PlatformId::Twitch, id, "T" + id, text); }
    bool kk(const std::string& id, const std::string& text) { return say(config::PlatformId::Kick, id, "K" + id, text); }

    void fund(const std::string& platform, const std::string& id, std::int64_t amount) {
        // ASSERT_TRUE leaves only fund() when it fails; the calling test is marked failed but runs
        // on.
        ASSERT_TRUE(betting::ledger_credit(app_, platform, id, "", amount, "seed", std::nullopt));
    }
    std::int64_t balance(const std::string& platform, const std::string& id) {
        return betting::ledger_balance(app_, platform, id);
    }

    // The chat lines taken out of the queue as "platform: text".
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        // Each line is taken once, so a second call returns only what has become available since
        // the first.
        while (auto line = state_->chat_queue->take_due(clock_)) {
            EXPECT_EQ(line->event, std::optional<std::string>("command"));
            out.push_back(std::string(config::platform_id_name(line->platform)) + ": " + line->text);
        }
        return out;
    }

    // The snapshot with its keys in their written order.
    nlohmann::ordered_json snapshot() {
        auto s = betting::streaming_bet_state(app_);
        EXPECT_TRUE(s);
        // ordered_json keeps the written key order, which plain json would sort away. Without a
        // state the result is null, and market_ids() and market() then throw when they index it.
        return s ? nlohmann::ordered_json::parse(write_json_text(*s)) : nlohmann::ordered_json();
    }
    std::vector<std::string> market_ids() {
        std::vector<std::string> ids;
        // The loop walks a reference into snap, so the snapshot needs a named local that outlives
        // it.
        const auto snap = snapshot();
        for (const auto& m : snap["markets"]) ids.push_back(m["id"].get<std::string>());
        return ids;
    }
    nlohmann::ordered_json market(const std::string& id) {
        const auto snap = snapshot();
        for (const auto& m : snap["markets"])
            if (m["id"] == id) return m;
        // An unknown id gives JSON null, which a test can compare against; a found market is
        // returned as a copy because snap ends here.
        return nullptr;
    }
    std::size_t snapshots() { return payloads(betting::kBetStateEvent).size(); }
    // The "bet_result" messages to the overlay pages.
    std::vector<nlohmann::json> bet_results() {
        std::vector<nlohmann::json> out;
        // Messages of other types are skipped, and the payloads keep the order of overlay().
        for (const auto& text : overlay()) {
            auto message = nlohmann::json::parse(text);
            if (message["type"] == betting::kBetResultMessage) out.push_back(message["payload"]);
        }
        return out;
    }

    // Runs f under the state's lock, so f must not call anything that takes that lock again. The
    // plain auto return copies a reference returned by f before the lock is released.
    template <class F>
    auto with_betting(F&& f) {
        std::lock_guard lock(state_->part<betting::BettingParts>().betting_state.mu);
        return f(state_->part<betting::BettingParts>().betting_state.value);
    }
};

}  // namespace qivo::streaming::engine
