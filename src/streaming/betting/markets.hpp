#pragma once
// The betting markets: the in-memory table of open and locked markets in
// the streaming state (under the betting lock), their settlement and
// voiding through the wager store, the last results, the snapshot that the
// front end and the OBS overlay pages show, and the betting chat messages.
//
// The betting lock is held only for short steps (reading or changing the
// table); never while the wager store, the ledger, the chat queue or an
// event is called, so it is never held together with the stats.db lock.
// A market leaves the table exactly once, before any money moves, so one
// that a settle and a void race for is paid or refunded once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/betting/betting_state.hpp"
#include "streaming/config/config_enums.hpp"
#include "streaming/config/platform_id.hpp"
#include "streaming/config/template_render.hpp"

namespace qivo::app {
class App;
}
namespace qivo::streaming::config {
struct StreamingConfig;
}
namespace qivo::streaming::engine {
struct StreamingState;
}

namespace qivo::streaming::betting {

inline constexpr std::string_view kBetStateEvent = "streaming:bet_state";
inline constexpr std::string_view kBetStateMessage = "bet_state";
inline constexpr std::string_view kBetResultMessage = "bet_result";

struct BetOptionView {
    std::string key;
    std::string label;
    std::int64_t total = 0;
    std::uint32_t backers = 0;
    std::string top_name;
    std::string top_platform;
};
constexpr auto json_record(const BetOptionView*) {
    using R = BetOptionView;
    return qivo::record("BetOptionView", qivo::field("key", &R::key), qivo::field("label", &R::label),
                        qivo::field("total", &R::total), qivo::field("backers", &R::backers),
                        qivo::field("topName", &R::top_name), qivo::field("topPlatform", &R::top_platform));
}

struct BetMarketView {
    std::string id;
    std::string kind;
    std::string label;
    std::string phase;  // "open" or "locked"
    std::string payout;
    std::uint32_t multiplier = 0;
    std::optional<std::int64_t> lock_at;
    std::vector<BetOptionView> options;
    std::int64_t total_pool = 0;
};
constexpr auto json_record(const BetMarketView*) {
    using R = BetMarketView;
    return qivo::record("BetMarketView", qivo::field("id", &R::id), qivo::field("kind", &R::kind),
                        qivo::field("label", &R::label), qivo::field("phase", &R::phase),
                        qivo::field("payout", &R::payout), qivo::field("multiplier", &R::multiplier),
                        qivo::omitted_if_none("lockAt", &R::lock_at), qivo::field("options", &R::options),
                        qivo::field("totalPool", &R::total_pool));
}

// The snapshot.
struct BetState {
    std::vector<BetMarketView> markets;
    std::vector<BetResult> results;
};
constexpr auto json_record(const BetState*) {
    using R = BetState;
    return qivo::record("BetState", qivo::field("markets", &R::markets), qivo::field("results", &R::results));
}

// Every betting chat message: nothing for a blank template; else the pairs
// filled in order and the result cut to 500 characters.
std::string render_bet_template(std::string_view tmpl, const config::PlaceholderPairs& pairs);

// The label of `key` among the market's options; the key itself when it is
// neither.
std::string bet_option_label(const BetMarket& market, std::string_view key);

// "2×" for 200, "1.50×" for 150.
std::string multiplier_text(std::uint32_t multiplier);

// The number after the id's last "-"; none when it does not read.
std::optional<std::int64_t> market_round_number(std::string_view id);

// With the betting lock held: puts the market in unless its id is taken.
bool insert_market(BettingState& betting, BetMarket market);
// Start-up: the recent results kept in stats.db by the last run.
void restore_bet_results(app::App& app);

// With the betting lock held: appends, keeping the last kBetResultsKept.
void push_bet_result(BettingState& betting, BetResult result);

// The snapshot; none without the streaming state.
std::optional<BetState> streaming_bet_state(app::App& app);
// Emits the snapshot as "streaming:bet_state" and to the overlay pages as
// "bet_state".
void send_bet_snapshot(app::App& app);

// How a betting line takes its turn in the chat queue: in arrival order,
// or (a market's result or refund) ahead of the replies waiting there.
enum class BetLineTurn : std::uint8_t { in_order, ahead };

// Queues one chat message (tagged "command") to one platform unless the
// text is blank.
void send_bet_reply(app::App& app, config::SenderIdentity sender, config::PlatformId platform, std::string text,
                    BetLineTurn turn = BetLineTurn::in_order);

// Posts a text to the chats of `scope` whose output is on and whose account
// is signed in; nothing for a blank text. Whether some chat was given it.
bool announce_bet_message(app::App& app, const config::StreamingConfig& config, PlatformScope scope,
                          std::string_view text, BetLineTurn turn = BetLineTurn::in_order);

// Start-up: credits back every wager the last run left open; says each
// market that held wagers voided in its chats (the void message, while
// automation is on), keeps it among the recent results, and keeps the
// round and match markets left open for `open_round_markets`, so that a
// market already announced for its round is not announced again.
void refund_open_wagers(app::App& app);

// Pays out and removes one market; nothing when it is not in the table.
void settle_market(app::App& app, const config::StreamingConfig& config, std::string_view id,
                   std::string_view winning_key);
// Refunds and removes one market; nothing when it is not in the table.
void void_market(app::App& app, const config::StreamingConfig& config, std::string_view id);

}  // namespace qivo::streaming::betting
