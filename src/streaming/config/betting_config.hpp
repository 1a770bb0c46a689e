#pragma once
// The `betting` section of the streaming configuration: the master switch,
// the round, survive and match markets, the manual markets the streamer
// starts by hand, the platforms taking part and the chat replies of the
// betting flow.
//
// Defaults come at three levels, all member initializers: a key absent from a
// record takes the record's member value; a market absent from the section is
// the whole record of those values (`AutoBetConfig{}`, `MatchBetConfig{}`); a
// document without the section takes `default_betting_config()`. Numbers are
// unsigned 32-bit, multipliers in hundredths of the stake (200 is 2.00 times).
//
// The section is primed once per stored document (`prime_betting_config`),
// then cleaned up (`normalize_betting_config`) after every load and before
// every save; neither ever fails.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"

namespace qivo::streaming::betting {

// The chat texts a new configuration carries.
inline constexpr std::string_view kPlacedText =
    "@{user} bet {amount} {currency} on {option} \u2014 pool now {poolA} vs {poolB}";
inline constexpr std::string_view kClosedText = "@{user} no bet is open right now \u2014 wait for the next one!";
inline constexpr std::string_view kVoidText = "\U0001F3B2 {market} voided \u2014 all bets refunded.";
inline constexpr std::string_view kPoolText =
    "\U0001F3B2 {market} \u2014 {optionA}: {totalA} {currency} \u00B7 {optionB}: {totalB} {currency}";
inline constexpr std::string_view kMybetsText = "@{user} open bets \u2014 {bets}";
// The opening texts show where the stake goes; those of earlier versions,
// which did not, are replaced by the clean-up.
inline constexpr std::string_view kRoundOpenText =
    "\U0001F3B2 Round {round} bet OPEN \u2014 !bet win 100 / !bet loss 100 \u00B7 stake your {currency}!";
inline constexpr std::string_view kSurviveOpenText =
    "\U0001F3B2 Will I survive round {round}? !bet alive 100 / !bet dead 100 \u00B7 stake your {currency}!";
inline constexpr std::string_view kMatchOpenText =
    "\U0001F3B2 Match bet OPEN \u2014 !betmatch win 100 / !betmatch loss 100 \u00B7 closes at round {lockRound}";
inline constexpr std::string_view kFormerRoundOpenText =
    "\U0001F3B2 Round {round} bet OPEN \u2014 !bet win / !bet loss \u00B7 stake your {currency}!";
inline constexpr std::string_view kFormerSurviveOpenText =
    "\U0001F3B2 Will I survive round {round}? !bet alive / !bet dead \u00B7 stake your {currency}!";
inline constexpr std::string_view kFormerMatchOpenText =
    "\U0001F3B2 Match bet OPEN \u2014 !betmatch win / !betmatch loss \u00B7 closes at round {lockRound}";
inline constexpr std::string_view kResultText =
    "\U0001F3B2 {market}: {result} wins! {winners} winner(s) {payoutVerb} {payout} {currency}";
// The result text's own wording for a result nobody backed, in place of
// the default text (which would read "0 winner(s) split 0"); a streamer's
// own result text is sent as it stands.
inline constexpr std::string_view kNobodyWonText = "\U0001F3B2 {market}: {result} wins! Nobody backed it, so nobody won.";
// The open text of a market record read without `start`; the clean-up gives
// `round` and `survive` their own text in its place.
inline constexpr std::string_view kGenericOpenText =
    "\U0001F3B2 New bet is OPEN \u2014 type !bet to play \u00B7 stake your {currency}!";
inline constexpr std::string_view kManualStartText =
    "\U0001F3B2 {question} \u2014 !bet 1 100 for {optionA} \u00B7 !bet 2 100 for {optionB}";
inline constexpr std::string_view kFormerManualStartText =
    "\U0001F3B2 {question} \u2014 !bet 1 for {optionA} \u00B7 !bet 2 for {optionB}";

// Characters a chat template of the betting and tickets sections keeps.
inline constexpr std::size_t kTemplateChars = 240;

// The clean-up of every such template: white space trimmed, then cut to
// kTemplateChars characters.
void cut_template(std::string& text);

// How a market pays its winners: shares of the pool, or a fixed multiple.
enum class PayoutKind : std::uint8_t { parimutuel, fixed };
constexpr auto json_enum_names(PayoutKind) { return std::to_array<std::string_view>({"parimutuel", "fixed"}); }

// The chats a market is announced in and takes wagers from.
enum class PlatformScope : std::uint8_t { both, twitch, kick };
constexpr auto json_enum_names(PlatformScope) {
    return std::to_array<std::string_view>({"both", "twitch", "kick"});
}

// One chat message of the betting flow; off, or a blank template, sends nothing.
struct BetMessage {
    bool enabled = true;
    std::string template_text;

    bool operator==(const BetMessage&) const = default;
};
constexpr auto json_record(const BetMessage*) {
    using R = BetMessage;
    return qivo::record("BetMessage", qivo::field("enabled", &R::enabled), qivo::field("template", &R::template_text));
}

// The round market and the survive market.
struct AutoBetConfig {
    bool enabled = false;
    PayoutKind payout = PayoutKind::parimutuel;
    std::uint32_t multiplier = 200;
    std::uint32_t max_stake = 1000;  // 0: no cap
    BetMessage start{true, std::string(kGenericOpenText)};
    BetMessage settle{true, std::string(kResultText)};

    bool operator==(const AutoBetConfig&) const = default;
};
constexpr auto json_record(const AutoBetConfig*) {
    using R = AutoBetConfig;
    return qivo::record("AutoBetConfig", qivo::field("enabled", &R::enabled), qivo::field("payout", &R::payout),
                        qivo::field("multiplier", &R::multiplier), qivo::field("maxStake", &R::max_stake),
                        qivo::field("start", &R::start), qivo::field("settle", &R::settle));
}

// The match market, closed for wagers at round `lock_round`.
struct MatchBetConfig {
    bool enabled = false;
    PayoutKind payout = PayoutKind::parimutuel;
    std::uint32_t multiplier = 200;
    std::uint32_t max_stake = 1000;
    std::uint32_t lock_round = 3;
    BetMessage start{true, std::string(kMatchOpenText)};
    BetMessage settle{true, std::string(kResultText)};

    bool operator==(const MatchBetConfig&) const = default;
};
constexpr auto json_record(const MatchBetConfig*) {
    using R = MatchBetConfig;
    return qivo::record("MatchBetConfig", qivo::field("enabled", &R::enabled), qivo::field("payout", &R::payout),
                        qivo::field("multiplier", &R::multiplier), qivo::field("maxStake", &R::max_stake),
                        qivo::field("lockRound", &R::lock_round), qivo::field("start", &R::start),
                        qivo::field("settle", &R::settle));
}

// A two-option market the streamer starts from the front end.
struct ManualBet {
    std::string id;  // unique and never blank once cleaned up
    std::string question;
    std::string option_a;
    std::string option_b;
    PayoutKind payout = PayoutKind::parimutuel;
    std::uint32_t multiplier = 200;
    std::uint32_t max_stake = 1000;
    std::uint32_t window_seconds = 60;  // 0: open until locked by hand
    BetMessage start{true, std::string(kManualStartText)};
    BetMessage settle{true, std::string(kResultText)};

    bool operator==(const ManualBet&) const = default;
};
constexpr auto json_record(const ManualBet*) {
    using R = ManualBet;
    return qivo::record("ManualBet", qivo::required("id", &R::id), qivo::required("question", &R::question),
                        qivo::required("optionA", &R::option_a), qivo::required("optionB", &R::option_b),
                        qivo::field("payout", &R::payout), qivo::field("multiplier", &R::multiplier),
                        qivo::field("maxStake", &R::max_stake), qivo::field("windowSeconds", &R::window_seconds),
                        qivo::field("start", &R::start), qivo::field("settle", &R::settle));
}

BetMessage default_placed_message();
BetMessage default_closed_message();
BetMessage default_void_message();
BetMessage default_pool_message();
BetMessage default_mybets_message();
AutoBetConfig default_auto_bet_config();
MatchBetConfig default_match_bet_config();
// The example market of a new configuration ("manual-1", a 120-second window).
ManualBet default_manual_bet();

struct BettingConfig {
    bool enabled = false;
    AutoBetConfig round;
    AutoBetConfig survive;
    MatchBetConfig match;
    std::vector<ManualBet> manual;
    PlatformScope platform_scope = PlatformScope::both;
    bool include_broadcaster = false;
    BetMessage placed = default_placed_message();
    BetMessage closed = default_closed_message();
    BetMessage void_message = default_void_message();
    BetMessage pool = default_pool_message();
    BetMessage mybets = default_mybets_message();
    bool primed = false;  // the one-time priming has run on this document

    bool operator==(const BettingConfig&) const = default;
};
constexpr auto json_record(const BettingConfig*) {
    using R = BettingConfig;
    return qivo::record("BettingConfig", qivo::field("enabled", &R::enabled), qivo::field("round", &R::round),
                        qivo::field("survive", &R::survive), qivo::field("match", &R::match),
                        qivo::field("manual", &R::manual), qivo::field("platformScope", &R::platform_scope),
                        qivo::field("includeBroadcaster", &R::include_broadcaster),
                        qivo::field("placed", &R::placed), qivo::field("closed", &R::closed),
                        qivo::field("void", &R::void_message), qivo::field("pool", &R::pool),
                        qivo::field("mybets", &R::mybets), qivo::field("primed", &R::primed));
}

// The section of a document that has none: the three markets on (round and
// survive with their own open texts, match fixed at 1.50), the example manual
// market, betting itself off.
BettingConfig default_betting_config();

// Once per document (nothing when `primed`): switches the three markets on
// with their payouts, adds the example market to an empty list, and turns
// betting on when the viewer currency is on. Texts, stakes and the rest stay.
void prime_betting_config(BettingConfig& config, bool currency_enabled);

// Brings one market's numbers into range and trims and cuts its texts.
void normalize_auto_bet_config(AutoBetConfig& config);
void normalize_manual_bet(ManualBet& bet);

// Cleans the whole section up: markets in range, the generic open text of
// `round` and `survive` replaced by their own, every manual market with a
// unique non-blank id, every template trimmed and cut. Switches, the scope
// and `primed` never change.
void normalize_betting_config(BettingConfig& config);

}  // namespace qivo::streaming::betting

// Read and written by code compiled once, in betting_records.cpp.
extern template struct qivo::RecordCodec<qivo::streaming::betting::BettingConfig>;
