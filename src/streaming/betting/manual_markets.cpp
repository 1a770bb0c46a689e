/*
 * Runs the streamer's manual bets: starting one from the configuration, locking it, settling it on
 * an option or voiding it. The open markets live in the shared betting state and are touched under
 * its mutex; storing, snapshots, announcements, settling and voiding happen after that mutex is
 * released. A command therefore takes a copy of the market id under the lock and passes it on.
 * Starting refuses while a manual market is open, which lets the lock, resolve and cancel commands
 * work without being given an id.
 */
#include "streaming/betting/manual_markets.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/betting/betting_state.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/betting/wager_store.hpp"

namespace qivo::streaming::betting {

namespace {

Status refuse(std::string_view text) { return fail(std::string(text)); }

// The registered state, else none (the caller answers "Betting isn't ready").
std::shared_ptr<engine::StreamingState> betting_state_of(app::App& app) {
    return app.states().get<engine::StreamingState>();
}

std::optional<std::string> manual_market_id(engine::StreamingState& state) {
    std::lock_guard lock(state.part<betting::BettingParts>().betting_state.mu);
    return find_manual_market(state.part<betting::BettingParts>().betting_state.value);
}

}  // namespace

// Reads the market map without locking, so a caller working on the shared state must hold its
// mutex, as manual_market_id and the start command do.
std::optional<std::string> find_manual_market(const BettingState& betting) {
    for (const auto& [id, m] : betting.markets)
        if (m.kind == MarketKind::manual) return id;
    return std::nullopt;
}

// Serves both the window timer and the lock command. A market that is gone or already locked is
// left alone and sends no snapshot, so a late timer or a second call does no harm.
void lock_market(app::App& app, std::string_view id) {
    auto state = betting_state_of(app);
    if (!state) return;
    bool locked = false;
    {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        auto& markets = state->part<betting::BettingParts>().betting_state.value.markets;
        auto it = markets.find(id);
        if (it != markets.end() && !it->second.locked) {
            it->second.locked = true;
            locked = true;
        }
    }
    if (locked) send_bet_snapshot(app);
}

Result<BetState> streaming_bet_state_command(app::App& app) {
    auto snapshot = streaming_bet_state(app);
    if (!snapshot) return fail(std::string(kBettingNotReadyText));
    return std::move(*snapshot);
}

Status streaming_bet_manual_start(app::App& app, std::string_view manual_id) {
    auto state = betting_state_of(app);
    if (!state) return refuse(kBettingNotReadyText);
    const auto config = engine::engine_effective_config(app);
    // Tickets, betting and automation must all be on; one of them off refuses the start.
    if (!config.tickets.enabled || !config.betting.enabled || !config.automation_enabled) return refuse(kBettingOffText);
    const auto& manual = config.betting.manual;
    // `bet` points into `config`, so `config` has to outlive every use of it below.
    const auto bet = std::find_if(manual.begin(), manual.end(), [&](const ManualBet& b) { return b.id == manual_id; });
    if (bet == manual.end()) return refuse(kManualBetGoneText);

    const std::string label = bet->question.empty() ? std::string("Manual bet") : bet->question;
    std::string id;
    BetMarket kept;
    {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        auto& b = state->part<betting::BettingParts>().betting_state.value;
        // Check and insert share one lock, so two starts at the same moment cannot both pass. A
        // refused start uses up no number.
        if (find_manual_market(b)) return refuse(kManualBetRunningText);
        ++b.manual_counter;
        BetMarket m;
        // With the counter at 4 before this start, the id is "man-5".
        m.id = "man-" + std::to_string(b.manual_counter);
        m.kind = MarketKind::manual;
        m.label = label;
        // The keys "1" and "2" are what streaming_bet_manual_resolve settles on; changing them
        // here means changing them there.
        m.options = {BetOption{"1", bet->option_a}, BetOption{"2", bet->option_b}};
        // A 60 second window opened at 1000 gives 1060. Without a window lock_at stays unset and
        // no timer is started, so betting stays open until the market is locked by hand, settled
        // or voided.
        if (bet->window_seconds > 0) m.lock_at = unix_now_secs(app.clock()) + bet->window_seconds;
        m.settle = bet->settle;
        m.payout = bet->payout;
        m.multiplier = bet->multiplier;
        m.max_stake = bet->max_stake;
        m.match_number = 0;
        m.scope = config.betting.platform_scope;
        id = m.id;
        // Copied before the move below, because the market is stored after the lock is released,
        // when the map's own entry may already be changing.
        kept = m;
        insert_market(b, std::move(m));
    }
    store_open_market(app, kept, std::nullopt);
    send_bet_snapshot(app);
    // A switched-off start message gives an empty text, which is still handed to
    // announce_bet_message.
    const std::string text = bet->start.enabled ? render_bet_template(bet->start.template_text,
                                                                      {{"question", label},
                                                                       {"optionA", bet->option_a},
                                                                       {"optionB", bet->option_b},
                                                                       {"currency", config.tickets.currency_name}})
                                                : std::string();
    announce_bet_message(app, config, config.betting.platform_scope, text);
    // One timer on the app's clock; a market settled, voided or locked by
    // hand meanwhile is left alone (a later manual market has a new id).
    if (bet->window_seconds > 0)
        app.runtime().after(std::chrono::seconds(bet->window_seconds), [&app, id] { lock_market(app, id); });
    return {};
}

Status streaming_bet_manual_lock(app::App& app) {
    auto state = betting_state_of(app);
    if (!state) return refuse(kBettingNotReadyText);
    auto id = manual_market_id(*state);
    if (!id) return refuse(kNoManualBetText);
    // The market may close between the look-up and this call; lock_market looks the id up again
    // and then does nothing, and the command still succeeds.
    lock_market(app, *id);
    return {};
}

Status streaming_bet_manual_resolve(app::App& app, std::string_view option) {
    auto state = betting_state_of(app);
    if (!state) return refuse(kBettingNotReadyText);
    const auto config = engine::engine_effective_config(app);
    auto id = manual_market_id(*state);
    // Checked before the option, so with no manual bet open even a bad option gets the "no manual
    // bet" answer.
    if (!id) return refuse(kNoManualBetText);
    const std::string_view word = trim_ws(option);
    std::string_view key;
    // Option A answers to "1", "a" or "A" and option B to "2", "b" or "B", with surrounding blanks
    // ignored; other words settle nothing. The key views a literal, so it stays valid after
    // `option` is gone.
    if (word == "1" || word == "a" || word == "A") key = "1";
    else if (word == "2" || word == "b" || word == "B") key = "2";
    else return refuse(kPickOptionText);
    settle_market(app, config, *id, key);
    return {};
}

Status streaming_bet_manual_cancel(app::App& app) {
    auto state = betting_state_of(app);
    if (!state) return refuse(kBettingNotReadyText);
    const auto config = engine::engine_effective_config(app);
    auto id = manual_market_id(*state);
    if (!id) return refuse(kNoManualBetText);
    void_market(app, config, *id);
    return {};
}

// Takes a market of any kind by its id, unlike streaming_bet_manual_cancel, which finds the manual
// one itself.
Status streaming_bet_cancel_market(app::App& app, std::string_view id) {
    auto state = betting_state_of(app);
    if (!state) return refuse(kBettingNotReadyText);
    const auto config = engine::engine_effective_config(app);
    bool found = false;
    {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        // Only the presence of the id is checked under the lock; the guard's block ends before
        // void_market is called.
        found = state->part<betting::BettingParts>().betting_state.value.markets.contains(id);
    }
    if (!found) return refuse(kBetClosedText);
    void_market(app, config, id);
    return {};
}

}  // namespace qivo::streaming::betting
