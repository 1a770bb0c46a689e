#pragma once
// The betting markets' runtime record, held by the streaming state behind
// its own mutex (the betting lock): the market table with every market's
// wagers, the last results, the match and manual counters, the spacing of
// the no-market reply and the death-this-round mark. Nothing of it is
// stored; the wager store keeps the money side on disk, and which markets
// are open.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/betting_config.hpp"
#include "streaming/engine/guarded.hpp"

namespace qivo::streaming::betting {

// What a market is about.
enum class MarketKind : std::uint8_t { round, survive, match, manual };
constexpr auto json_enum_names(MarketKind) {
    return std::to_array<std::string_view>({"round", "survive", "match", "manual"});
}
constexpr std::string_view market_kind_name(MarketKind k) { return json_enum_names(k)[static_cast<std::size_t>(k)]; }

struct BetOption {
    std::string key;  // compared byte for byte
    std::string label;
};

// One viewer's wager on a market, its stake already charged.
struct Wager {
    std::string platform;  // "twitch" or "kick"
    std::string user_id;
    std::string display;
    std::string option;  // an option key of the market
    std::uint32_t stake = 0;
};

// Wagers by viewer key (platform, ":", user id): one per viewer.
using WagerMap = std::map<std::string, Wager, std::less<>>;

struct BetMarket {
    std::optional<std::int64_t> lock_at;  // Unix seconds; windowed manual markets only
    std::string id;
    std::string label;
    std::array<BetOption, 2> options;
    BetMessage settle;
    WagerMap wagers;
    std::uint64_t match_number = 0;  // 0 on manual markets
    std::uint32_t multiplier = 100;  // hundredths of the stake (fixed payout)
    std::uint32_t max_stake = 0;     // 0: no cap
    bool locked = false;
    PayoutKind payout = PayoutKind::parimutuel;
    PlatformScope scope = PlatformScope::both;
    MarketKind kind = MarketKind::round;
};

// One settled or voided market, as the snapshot lists it.
struct BetResult {
    std::string id;
    std::string kind;
    std::string label;
    bool voided = false;
    std::string winner_key;
    std::string winner_label;
    std::uint32_t winners = 0;
    std::int64_t payout = 0;
    std::int64_t pool = 0;
    std::string payout_model;
    std::string top_name;
    std::string top_platform;
    std::int64_t top_payout = 0;
    std::int64_t settled_at = 0;
    // The line the chats were told; empty when none was sent.
    std::string announced;
};
constexpr auto json_record(const BetResult*) {
    using R = BetResult;
    return qivo::record("BetResult", qivo::field("id", &R::id), qivo::field("kind", &R::kind),
                        qivo::field("label", &R::label), qivo::field("voided", &R::voided),
                        qivo::field("winnerKey", &R::winner_key), qivo::field("winnerLabel", &R::winner_label),
                        qivo::field("winners", &R::winners), qivo::field("payout", &R::payout),
                        qivo::field("pool", &R::pool), qivo::field("payoutModel", &R::payout_model),
                        qivo::field("topName", &R::top_name), qivo::field("topPlatform", &R::top_platform),
                        qivo::field("topPayout", &R::top_payout), qivo::field("settledAt", &R::settled_at),
                        qivo::field("announced", &R::announced));
}

// A market the last run left open, as stats.db kept it while it was open:
// at the next start its wagers are refunded and the refund said in chat,
// and a round's market is not opened and announced again for that round.
struct LeftOpenMarket {
    std::string id;
    MarketKind kind = MarketKind::round;
    std::string label;
    PlatformScope scope = PlatformScope::both;
    std::optional<std::int64_t> round;  // the game's round (from 0) it opened in
    std::int64_t opened_at = 0;         // Unix seconds
    std::int64_t pool = 0;              // the stakes refunded
    std::uint32_t wagers = 0;
};

// The most recent results kept.
inline constexpr std::size_t kBetResultsKept = 8;

struct BettingState {
    std::optional<std::int64_t> current_round;
    std::vector<BetResult> results;  // oldest first, at most kBetResultsKept
    std::map<std::string, BetMarket, std::less<>> markets;
    std::uint64_t match_number = 0;
    std::uint64_t manual_counter = 0;
    std::int64_t last_closed_reply_at = 0;  // Unix seconds
    bool died_this_round = false;
    // The round and match markets the last run left open: each until the
    // game shows another round (the match market: another match).
    std::vector<LeftOpenMarket> left_open;
};

// Betting's part of the streaming state, under the betting lock.
struct BettingParts {
    engine::Guarded<BettingState> betting_state;
};

}  // namespace qivo::streaming::betting
