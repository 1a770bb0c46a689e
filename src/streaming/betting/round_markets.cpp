// The automatic markets the game drives: round, survive and match markets
// open at freezetime (or when the map goes live), lock when the round goes
// live, and settle at the round's end.
#include "streaming/betting/round_markets.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/betting/wager_store.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/betting/betting_state.hpp"

namespace qivo::streaming::betting {

namespace {

// The round number as shown to viewers (the game counts from 0).
std::string shown_round(std::int64_t r) {
    if (r == std::numeric_limits<std::int64_t>::max()) return "9223372036854775808";
    return std::to_string(r + 1);
}

BetMarket auto_market(const AutoBetConfig& settings, PlatformScope scope, std::uint64_t n) {
    BetMarket m;
    m.settle = settings.settle;
    m.multiplier = settings.multiplier;
    m.max_stake = settings.max_stake;
    m.payout = settings.payout;
    m.scope = scope;
    m.match_number = n;
    return m;
}

// How long after it opened a market the last run left open still stands
// for its round: a round with its freezetime is over well within it.
constexpr std::int64_t kLeftRoundSecs = 15 * 60;
// ... and for its match.
constexpr std::int64_t kLeftMatchSecs = 4 * 60 * 60;

// Whether the last run left open (so announced) this kind of market for
// this round: the same round for a round or survive market, this round or
// an earlier one of the match for a match market.
bool left_open_for(const std::vector<LeftOpenMarket>& left, MarketKind kind, std::int64_t round, std::int64_t now) {
    return std::ranges::any_of(left, [&](const LeftOpenMarket& m) {
        if (m.kind != kind || !m.round || now < m.opened_at) return false;
        if (kind == MarketKind::match) return *m.round <= round && now - m.opened_at <= kLeftMatchSecs;
        return *m.round == round && now - m.opened_at <= kLeftRoundSecs;
    });
}

// Inserts the market and, when it is new, keeps it as open and posts its
// start message; `round` is the game's round it opens in.
void open_market(app::App& app, engine::StreamingState& state, const config::StreamingConfig& config,
                 BetMarket market, std::int64_t round, const BetMessage& start,
                 const config::PlaceholderPairs& pairs) {
    const BetMarket kept = market;
    bool inserted = false;
    {
        std::lock_guard lock(state.part<betting::BettingParts>().betting_state.mu);
        inserted = insert_market(state.part<betting::BettingParts>().betting_state.value, std::move(market));
    }
    if (!inserted) return;
    store_open_market(app, kept, round);
    const std::string text = start.enabled ? render_bet_template(start.template_text, pairs) : std::string();
    announce_bet_message(app, config, config.betting.platform_scope, text);
}

}  // namespace

void mark_round_death(app::App& app) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
    state->part<betting::BettingParts>().betting_state.value.died_this_round = true;
}

void lock_round_markets(app::App& app) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    bool changed = false;
    {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        for (auto& [id, m] : state->part<betting::BettingParts>().betting_state.value.markets) {
            if ((m.kind == MarketKind::round || m.kind == MarketKind::survive) && !m.locked) {
                m.locked = true;
                changed = true;
            }
        }
    }
    if (changed) send_bet_snapshot(app);
}

void open_round_markets(app::App& app, std::int64_t round, bool map_live) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    const auto config = engine::engine_effective_config(app);
    if (!config.tickets.enabled || !config.betting.enabled || !map_live || !config.automation_enabled) return;
    const auto& betting = config.betting;

    bool new_match = false;
    std::uint64_t n = 0;
    std::vector<std::string> stale;
    // What the last run left open stands for its own round, and for its
    // match until another match begins; a round is opened more than once
    // (at the match's start and at its freezetime), so it is kept till then.
    std::vector<LeftOpenMarket> left;
    {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        auto& b = state->part<betting::BettingParts>().betting_state.value;
        b.died_this_round = false;
        new_match = !b.current_round || round < *b.current_round;
        const bool another_match = new_match && b.current_round.has_value();
        std::erase_if(b.left_open, [&](const LeftOpenMarket& m) {
            return m.kind == MarketKind::match ? another_match : m.round != round;
        });
        left = b.left_open;
        b.current_round = round;
        if (new_match) {
            ++b.match_number;
            for (const auto& [id, m] : b.markets)
                if (m.kind != MarketKind::manual) stale.push_back(id);
        }
        n = b.match_number;
    }
    const std::int64_t now = unix_now_secs(app.clock());
    const std::string& currency = config.tickets.currency_name;
    const std::string shown = shown_round(round);
    const std::string match_id = "m-" + std::to_string(n);
    // The match market locks at the freezetime of the round whose shown
    // number reaches the lock round; a match first seen at or past it (the
    // stream started mid-match) gets no market, so no chat is told of a bet
    // that nobody could place.
    const bool past_lock_round = round >= static_cast<std::int64_t>(betting.match.lock_round) - 1;
    if (new_match) {
        for (const auto& id : stale) void_market(app, config, id);
        if (betting.match.enabled && !past_lock_round && !left_open_for(left, MarketKind::match, round, now)) {
            BetMarket m;
            m.id = match_id;
            m.label = "Will we win this match?";
            m.options = {BetOption{"win", "Win"}, BetOption{"loss", "Loss"}};
            m.settle = betting.match.settle;
            m.multiplier = betting.match.multiplier;
            m.max_stake = betting.match.max_stake;
            m.payout = betting.match.payout;
            m.scope = betting.platform_scope;
            m.match_number = n;
            m.kind = MarketKind::match;
            open_market(app, *state, config, std::move(m), round, betting.match.start,
                        {{"currency", currency}, {"lockRound", std::to_string(betting.match.lock_round)}});
        }
    }
    const std::string suffix = std::to_string(n) + "-" + std::to_string(round);
    if (betting.round.enabled && !left_open_for(left, MarketKind::round, round, now)) {
        BetMarket m = auto_market(betting.round, betting.platform_scope, n);
        m.id = "rw-" + suffix;
        m.label = "Round " + shown + " \u2014 win or lose?";
        m.options = {BetOption{"win", "Win"}, BetOption{"loss", "Loss"}};
        m.kind = MarketKind::round;
        open_market(app, *state, config, std::move(m), round, betting.round.start,
                    {{"currency", currency}, {"round", shown}});
    }
    if (betting.survive.enabled && !left_open_for(left, MarketKind::survive, round, now)) {
        BetMarket m = auto_market(betting.survive, betting.platform_scope, n);
        m.id = "sv-" + suffix;
        m.label = "Round " + shown + " \u2014 do I survive?";
        m.options = {BetOption{"alive", "Alive"}, BetOption{"dead", "Dead"}};
        m.kind = MarketKind::survive;
        open_market(app, *state, config, std::move(m), round, betting.survive.start,
                    {{"currency", currency}, {"round", shown}});
    }
    if (past_lock_round) {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        auto& markets = state->part<betting::BettingParts>().betting_state.value.markets;
        if (auto it = markets.find(match_id); it != markets.end()) it->second.locked = true;
    }
    send_bet_snapshot(app);
}

void settle_round_markets(app::App& app, bool won) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    const auto config = engine::engine_effective_config(app);
    // (id, winning key): every round and survive market of this match, also
    // one left from a round whose end was never seen, takes this round's
    // result.
    std::vector<std::pair<std::string, std::string>> todo;
    {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        const auto& b = state->part<betting::BettingParts>().betting_state.value;
        for (const auto& [id, m] : b.markets) {
            if (m.match_number != b.match_number) continue;
            if (m.kind == MarketKind::round)
                todo.emplace_back(id, won ? "win" : "loss");
            else if (m.kind == MarketKind::survive)
                todo.emplace_back(id, b.died_this_round ? "dead" : "alive");
        }
    }
    for (const auto& [id, key] : todo) settle_market(app, config, id, key);
}

}  // namespace qivo::streaming::betting
