// The match's markets at its end: settled by the recorded result (a draw
// voids them), or voided when the match is abandoned.
#include "streaming/betting/match_markets.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/betting/betting_state.hpp"

namespace qivo::streaming::betting {

namespace {

// What the loops need is copied out under the lock, because void_market and settle_market take
// that lock themselves and erase from the table.
struct Collected {
    std::string id;
    MarketKind kind;
    std::optional<std::int64_t> round;
};

}  // namespace

void settle_match_markets(app::App& app, MatchOutcome outcome) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    const auto config = engine::engine_effective_config(app);
    std::vector<Collected> collected;
    bool died = false;
    {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        const auto& b = state->part<betting::BettingParts>().betting_state.value;
        // Read under the same lock as the markets. open_round_markets clears the flag, so it
        // speaks of the round opened last.
        died = b.died_this_round;
        const std::string match_id = "m-" + std::to_string(b.match_number);
        for (const auto& [id, m] : b.markets) {
            const bool round_like = m.kind == MarketKind::round || m.kind == MarketKind::survive;
            if (id == match_id || (m.match_number == b.match_number && round_like))
                collected.push_back({id, m.kind, market_round_number(id)});
        }
    }
    std::optional<std::int64_t> last;
    // The match market is passed over because the number in its id is the match number. With
    // "rw-3-11", "rw-3-12" and "sv-3-12", last becomes 12.
    for (const auto& c : collected)
        if ((c.kind == MarketKind::round || c.kind == MarketKind::survive) && c.round && (!last || *c.round > *last))
            last = c.round;
    const bool won = outcome == MatchOutcome::Win;
    for (const auto& c : collected) {
        if (outcome == MatchOutcome::None) {
            void_market(app, config, c.id);
            continue;
        }
        if (c.kind == MarketKind::match) {
            settle_market(app, config, c.id, won ? "win" : "loss");
            continue;
        }
        // Another kind gets here only by carrying the match id; the outcome gives it no winning
        // key, so its wagers are refunded.
        if (c.kind != MarketKind::round && c.kind != MarketKind::survive) {
            void_market(app, config, c.id);
            continue;
        }
        // Only the highest round takes the outcome: with last at 12, a market of round 11 is
        // voided. When no id has a readable number, last is empty and the markets without a number
        // count as final.
        const bool final_round = c.round ? c.round == last : !last;
        if (!final_round)
            void_market(app, config, c.id);
        else if (c.kind == MarketKind::round)
            settle_market(app, config, c.id, won ? "win" : "loss");
        else
            settle_market(app, config, c.id, died ? "dead" : "alive");
    }
}

void void_match_markets(app::App& app) {
    auto state = app.states().get<engine::StreamingState>();
    if (!state) return;
    const auto config = engine::engine_effective_config(app);
    std::vector<std::string> ids;
    {
        std::lock_guard lock(state->part<betting::BettingParts>().betting_state.mu);
        auto& b = state->part<betting::BettingParts>().betting_state.value;
        // Takes the markets of every match number, not just the current one as
        // settle_match_markets does.
        for (const auto& [id, m] : b.markets)
            if (m.kind != MarketKind::manual) ids.push_back(id);
        // Without a current round, the next open_round_markets that gets past its switches starts
        // a new match whatever its round number, and raises match_number so that the new ids
        // differ.
        b.current_round.reset();
    }
    for (const auto& id : ids) void_market(app, config, id);
}

}  // namespace qivo::streaming::betting
