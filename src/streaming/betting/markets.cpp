/*
 * Takes a bet market from the shared table to its end: settle_market pays the winners and
 * void_market gives the stakes back. Both first move the market out under the betting lock, then
 * work on their own copy without it. For a market that held wagers, both go on to a chat line and
 * an entry in the recent results, and a fresh snapshot closes either path. At start-up, what the
 * last run left open is refunded from the store instead, since the table lives only in memory.
 */
#include "streaming/betting/markets.hpp"

#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "streaming/betting/wager_store.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/obs_broadcast.hpp"
#include "streaming/engine/streaming_hooks.hpp"
#include "streaming/betting/betting_state.hpp"

namespace qivo::streaming::betting {

namespace {

std::int64_t stake_sum(const WagerMap& wagers) {
    std::int64_t sum = 0;
    for (const auto& [key, w] : wagers) sum += w.stake;
    return sum;
}

// Find, move and erase happen under one lock, so of two callers with the same id only the first
// gets the market; the other gets none and has to stop there. The caller owns what is returned and
// can read its wagers without the lock.
std::optional<BetMarket> take_market(engine::StreamingState& state, std::string_view id) {
    std::lock_guard lock(state.part<betting::BettingParts>().betting_state.mu);
    auto& markets = state.part<betting::BettingParts>().betting_state.value.markets;
    auto it = markets.find(id);
    if (it == markets.end()) return std::nullopt;
    BetMarket market = std::move(it->second);
    markets.erase(it);
    return market;
}

// Keeps the result in the recent list and in stats.db (outside the lock).
void push_result(app::App& app, engine::StreamingState& state, BetResult result) {
    // Storing comes first because the result is moved into the in-memory list below and can't be
    // used after that.
    store_bet_result(app, result);
    std::lock_guard lock(state.part<betting::BettingParts>().betting_state.mu);
    push_bet_result(state.part<betting::BettingParts>().betting_state.value, std::move(result));
}

// Both options' views and the total pool, in one pass over the wagers.
std::pair<std::vector<BetOptionView>, std::int64_t> option_views(const BetMarket& market) {
    std::vector<BetOptionView> views;
    views.reserve(2);
    // Built in option order, so that views[i], market.options[i] and top[i] stand for the same
    // option in the loops below.
    for (const auto& o : market.options) views.push_back({o.key, o.label, 0, 0, "", ""});
    const Wager* top[2] = {nullptr, nullptr};
    std::int64_t pool = 0;
    for (const auto& [key, w] : market.wagers) {
        // Added before the option is looked at, so a wager whose key matches neither option counts
        // in the pool but in no view.
        pool += w.stake;
        for (std::size_t i = 0; i < 2; ++i) {
            if (w.option != market.options[i].key) continue;
            views[i].total += w.stake;
            ++views[i].backers;
            // Only a strictly larger stake replaces the leader, so on a tie the wager met first
            // stays. Stakes of 50, 80 and 80 on one option give total 210, 3 backers and the first
            // 80 as top.
            if (!top[i] || w.stake > top[i]->stake) top[i] = &w;
            break;
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        if (!top[i]) continue;
        views[i].top_name = top[i]->display;
        views[i].top_platform = top[i]->platform;
    }
    return {std::move(views), pool};
}

}  // namespace

std::string render_bet_template(std::string_view tmpl, const config::PlaceholderPairs& pairs) {
    if (trim_ws(tmpl).empty()) return {};
    // The cut comes after the filling, so long labels or names count against the limit too.
    return config::truncate_chars(config::fill_placeholder_pairs(std::string(tmpl), pairs), config::kChatLimit);
}

std::string bet_option_label(const BetMarket& market, std::string_view key) {
    if (key == market.options[0].key) return market.options[0].label;
    if (key == market.options[1].key) return market.options[1].label;
    return std::string(key);
}

std::string multiplier_text(std::uint32_t multiplier) {
    const double m = multiplier / 100.0;
    // The smallest fraction other than zero is 0.01, so the tolerance only absorbs floating-point
    // rounding: 300 gives 3.0 and prints without decimals, 125 gives 1.25 and prints with two.
    if (std::abs(m - std::trunc(m)) < 1e-9) return fmt::format("{}\u00D7", static_cast<std::uint64_t>(std::trunc(m)));
    return fmt::format("{:.2f}\u00D7", m);
}

std::optional<std::int64_t> market_round_number(std::string_view id) {
    // The last dash counts because an id can hold several: "rw-3-12" gives 12. For a match market
    // such as "m-3" the same reading gives the match number, not a round.
    const auto dash = id.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view tail = id.substr(dash + 1);
    if (tail.empty() || tail.front() == '+') return std::nullopt;
    return parse_integer<std::int64_t>(tail);
}

bool insert_market(BettingState& betting, BetMarket market) {
    // Copied first because the call below moves the whole market, its id included. When the id is
    // taken, try_emplace leaves the market already there untouched and the answer is false.
    std::string id = market.id;
    return betting.markets.try_emplace(std::move(id), std::move(market)).second;
}

void restore_bet_results(app::App& app) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    auto kept = load_bet_results(app);
    std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
    // Replaces the whole list, so a result pushed earlier in this run would drop out of memory;
    // call it before markets settle.
    state->part<betting::BettingParts>().betting_state.value.results = std::move(kept);
}

void push_bet_result(BettingState& betting, BetResult result) {
    betting.results.push_back(std::move(result));
    // The whole surplus goes from the front, where the oldest results are, so a list restored
    // longer than the limit is also cut back at the next push.
    if (betting.results.size() > kBetResultsKept)
        betting.results.erase(betting.results.begin(),
                              betting.results.begin() + static_cast<std::ptrdiff_t>(betting.results.size() - kBetResultsKept));
}

// Takes the betting lock itself, so call it without holding that lock. Markets and results are
// copied from the same moment, yet a market being settled can be in neither list: it has left the
// table, and its result is pushed only after the payout and the chat line.
std::optional<BetState> streaming_bet_state(app::App& app) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return std::nullopt;
    BetState snapshot;
    std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
    const auto& betting = state->part<betting::BettingParts>().betting_state.value;
    snapshot.markets.reserve(betting.markets.size());
    for (const auto& [id, m] : betting.markets) {
        auto [options, pool] = option_views(m);
        // The payout name is looked up by the enum's numeric value, so the names must stand in the
        // order of those values.
        snapshot.markets.push_back({m.id,
                                    std::string(market_kind_name(m.kind)),
                                    m.label,
                                    m.locked ? "locked" : "open",
                                    std::string(json_enum_names(m.payout)[static_cast<std::size_t>(m.payout)]),
                                    m.multiplier,
                                    m.lock_at,
                                    std::move(options),
                                    pool});
    }
    snapshot.results = betting.results;
    return snapshot;
}

void send_bet_snapshot(app::App& app) {
    // This is a copy and the lock is free again on return, so the sending below runs without it.
    auto snapshot = streaming_bet_state(app);
    if (!snapshot) return;
    obs::emit_and_broadcast(app, kBetStateEvent, kBetStateMessage, *snapshot);
}

void send_bet_reply(app::App& app, config::SenderIdentity sender, config::PlatformId platform, std::string text,
                    BetLineTurn turn) {
    if (trim_ws(text).empty()) return;
    bot::enqueue_chat_message(app, {.text = std::move(text),
                                    .event = std::string("command"),
                                    .platform = platform,
                                    .sender = sender,
                                    .not_before = std::nullopt,
                                    .attempts = 0,
                                    .ahead = turn == BetLineTurn::ahead});
}

bool announce_bet_message(app::App& app, const config::StreamingConfig& config, PlatformScope scope,
                          std::string_view text, BetLineTurn turn) {
    if (trim_ws(text).empty()) return false;
    // Turns true once a message is handed to the queue for at least one chat; it doesn't tell
    // whether the message was posted.
    bool sent = false;
    // Each platform is ruled out only by the other one's scope, so a scope that names neither
    // reaches both, with one queued message per chat.
    if (scope != PlatformScope::kick && config.outputs.twitch && engine::twitch_streamer_connected(app)) {
        send_bet_reply(app, config.sender_mode, config::PlatformId::Twitch, std::string(text), turn);
        sent = true;
    }
    if (scope != PlatformScope::twitch && config.outputs.kick && engine::kick_connected(app)) {
        send_bet_reply(app, config.sender_mode, config::PlatformId::Kick, std::string(text), turn);
        sent = true;
    }
    return sent;
}

namespace {

// Says a voided market's refund in its chats, as the void message asks;
// the line the chats were given (empty when none was).
std::string announce_void(app::App& app, const config::StreamingConfig& config, PlatformScope scope,
                          std::string_view label) {
    // Checked here because announce_bet_message looks at the outputs and accounts but not at the
    // automation switch.
    if (!config.automation_enabled) return {};
    const auto& msg = config.betting.void_message;
    const std::string text = msg.enabled ? render_bet_template(msg.template_text, {{"market", std::string(label)}})
                                         : std::string();
    // The text is returned only when a chat was given it, so the recorded result doesn't claim a
    // line that nobody could read.
    return announce_bet_message(app, config, scope, text, BetLineTurn::ahead) ? text : std::string();
}

BetResult voided_result(app::App& app, std::string_view id, MarketKind kind, std::string_view label,
                        std::int64_t pool, std::string announced) {
    BetResult result;
    result.id = std::string(id);
    result.kind = std::string(market_kind_name(kind));
    result.label = std::string(label);
    result.voided = true;
    // Every stake goes back, so payout and pool are equal: stakes of 100 and 50 record 150 in
    // both. The winner fields keep their defaults.
    result.payout = pool;
    result.pool = pool;
    result.settled_at = unix_now_secs(app.clock());
    result.announced = std::move(announced);
    return result;
}

}  // namespace

void void_market(app::App& app, const config::StreamingConfig& config, std::string_view id) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    auto market = take_market(*state, id);
    if (!market) return;
    forget_open_market(app, market->id);
    refund_market_wagers(app, market->id, market->wagers);
    // A market without wagers ends silently, with no chat line and no result; the snapshot below
    // still goes out, so that it disappears from the displays.
    if (!market->wagers.empty()) {
        const std::string announced = announce_void(app, config, market->scope, market->label);
        push_result(app, *state,
                    voided_result(app, market->id, market->kind, market->label, stake_sum(market->wagers), announced));
    }
    send_bet_snapshot(app);
}

void refund_open_wagers(app::App& app) {
    const auto left = take_left_open_markets(app);
    if (left.empty()) return;
    // Known to the markets before anything is said, so that a round the game
    // shows meanwhile is not opened again.
    if (auto state = app.states().get<engine::StreamingState>()) {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        auto& kept = state->part<betting::BettingParts>().betting_state.value.left_open;
        // Manual markets are left out because the list only keeps round, survive and match markets
        // from being opened twice. They are still announced and recorded below.
        for (const auto& m : left)
            if (m.kind != MarketKind::manual) kept.push_back(m);
    }
    const auto config = engine::engine_effective_config(app);
    for (const auto& m : left) {
        if (m.wagers == 0) continue;
        const std::string announced = announce_void(app, config, m.scope, m.label);
        // Goes to the store only, unlike push_result; the list in memory can get it when
        // restore_bet_results loads the kept results afterwards.
        store_bet_result(app, voided_result(app, m.id, m.kind, m.label, m.pool, announced));
    }
}

void settle_market(app::App& app, const config::StreamingConfig& config, std::string_view id,
                   std::string_view winning_key) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    auto market = take_market(*state, id);
    if (!market) return;
    forget_open_market(app, market->id);
    if (!market->wagers.empty()) {
        std::int64_t winning = 0;
        std::int64_t pool = 0;
        // The payout needs winning and losing stakes apart: 100 on the winning option and 50 plus
        // 150 on the other give pool 300, winning 100 and a losing part of 200. A key that no
        // wager carries leaves winning at 0.
        for (const auto& [key, w] : market->wagers) {
            pool += w.stake;
            if (w.option == winning_key) winning += w.stake;
        }
        const auto report = pay_winning_wagers(app, market->id, market->wagers, market->multiplier, winning_key,
                                               market->payout, winning, pool - winning);
        if (report.winners > 0) engine::run_ledger_moved_hooks(app);
        const bool fixed = market->payout == PayoutKind::fixed;
        const std::string model = fixed ? "fixed" : "parimutuel";
        const std::string result_label = bet_option_label(*market, winning_key);
        const std::string& currency = config.tickets.currency_name;
        std::string announced;
        if (config.automation_enabled) {
            // With no winners, the stock result text gives way to the nobody-won text; a template
            // that was changed is used as it is, with 0 filled in for the winners.
            const std::string text =
                market->settle.enabled
                    ? render_bet_template(report.winners == 0 && market->settle.template_text == kResultText
                                              ? std::string(kNobodyWonText)
                                              : market->settle.template_text,
                                          {{"market", market->label},
                                           {"result", result_label},
                                           {"winners", std::to_string(report.winners)},
                                           {"payout", std::to_string(report.paid)},
                                           {"currency", currency},
                                           {"payoutVerb", fixed ? "earned" : "split"},
                                           {"payoutModel", model},
                                           {"mult", multiplier_text(market->multiplier)}})
                    : std::string();
            if (announce_bet_message(app, config, market->scope, text, BetLineTurn::ahead)) announced = text;
        }
        BetResult result;
        result.id = market->id;
        result.kind = std::string(market_kind_name(market->kind));
        result.label = market->label;
        result.winner_key = std::string(winning_key);
        result.winner_label = result_label;
        result.winners = report.winners;
        result.payout = report.paid;
        result.pool = pool;
        result.payout_model = model;
        result.top_name = report.top_name;
        result.top_platform = report.top_platform;
        result.top_payout = report.top_amount;
        result.settled_at = unix_now_secs(app.clock());
        result.announced = std::move(announced);
        // The result is given away here, so the loop below reads the market and the report
        // instead.
        push_result(app, *state, std::move(result));

        for (const auto& [key, w] : market->wagers) {
            const bool win = w.option == winning_key;
            const auto credited = report.credited.find(key);
            // A wager missing from the credited map has payout 0. Profit is net of the stake: 100
            // staked and 250 credited on a win gives 150, a lost stake of 100 gives -100.
            const std::int64_t payout = credited == report.credited.end() ? 0 : credited->second;
            obs::broadcast_to_obs(app, kBetResultMessage,
                                  nlohmann::json{{"viewer", key},
                                                 {"outcome", win ? "win" : "loss"},
                                                 {"market", market->label},
                                                 {"pick", bet_option_label(*market, w.option)},
                                                 {"result", result_label},
                                                 {"stake", w.stake},
                                                 {"payout", payout},
                                                 {"profit", (win ? payout : 0) - std::int64_t(w.stake)},
                                                 {"currency", currency}});
        }
    }
    // Sent last so that it already holds the new result, and also for a market without wagers,
    // which only leaves the table.
    send_bet_snapshot(app);
}

}  // namespace qivo::streaming::betting
