/*
 * Builds the default betting section, primes stored ones and brings their values into the form the
 * betting flow expects. Everything works in place on the given configuration and reports no
 * errors: bad numbers are clamped, long texts cut and repeated manual markets dropped. The
 * clean-up of the section runs through the automatic markets, then the opening texts, the manual
 * list and the chat replies, with the payout limits and the template cut shared by all markets.
 * Texts are trimmed before they are compared with known wordings, and that order matters.
 */
#include "streaming/config/betting_config.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "streaming/config/template_render.hpp"

namespace qivo::streaming::betting {

namespace {

constexpr std::size_t kQuestionChars = 120;
constexpr std::size_t kOptionChars = 40;
constexpr std::uint32_t kMinMultiplier = 110;
constexpr std::uint32_t kMaxMultiplier = 100000;
constexpr std::uint32_t kMaxStake = 10000000;
constexpr std::uint32_t kMaxLockRound = 60;
constexpr std::uint32_t kMaxWindowSeconds = 3600;
constexpr std::string_view kManualIdPrefix = "manual-";

BetMessage enabled_message(std::string_view text) { return {true, std::string(text)}; }

void cut_message(BetMessage& message) { cut_template(message.template_text); }

// The numbers every market shares: the multiplier within 1.10 .. 1000.00,
// the stake cap at most 10,000,000 (0 stays: no cap).
void clamp_payout(std::uint32_t& multiplier, std::uint32_t& max_stake) {
    // In hundredths of the stake: 50 is raised to 110, 200 stays, and 250000 comes down to 100000.
    multiplier = std::clamp(multiplier, kMinMultiplier, kMaxMultiplier);
    max_stake = std::min(max_stake, kMaxStake);
}

}  // namespace

void cut_template(std::string& text) { text = config::trim_and_truncate(text, kTemplateChars); }

BetMessage default_placed_message() { return enabled_message(kPlacedText); }
BetMessage default_closed_message() { return enabled_message(kClosedText); }
BetMessage default_void_message() { return enabled_message(kVoidText); }
BetMessage default_pool_message() { return enabled_message(kPoolText); }
BetMessage default_mybets_message() { return enabled_message(kMybetsText); }
AutoBetConfig default_auto_bet_config() { return {}; }
MatchBetConfig default_match_bet_config() { return {}; }

ManualBet default_manual_bet() {
    ManualBet bet;
    // Has the same form as the ids the clean-up gives to blank ones.
    bet.id = std::string(kManualIdPrefix) + "1";
    bet.question = "Major final \u2014 who lifts the trophy?";
    bet.option_a = "Vitality";
    bet.option_b = "Spirit";
    bet.window_seconds = 120;
    return bet;
}

// Primed stays false in this result, so a later priming still runs on it and can switch betting
// on. The example market is already in the list, so priming adds no second one.
BettingConfig default_betting_config() {
    BettingConfig config;
    config.round.enabled = true;
    config.round.start.template_text = kRoundOpenText;
    config.survive.enabled = true;
    config.survive.start.template_text = kSurviveOpenText;
    config.match.enabled = true;
    config.match.payout = PayoutKind::fixed;
    // Pays 1.50 times the stake, so a winning stake of 100 pays 150. Round and survive keep the
    // pool payout of their member defaults.
    config.match.multiplier = 150;
    config.manual.push_back(default_manual_bet());
    return config;
}

void prime_betting_config(BettingConfig& config, bool currency_enabled) {
    // Keeps the streamer's later choices: a market switched off after priming is not switched on
    // again at the next load.
    if (config.primed) return;
    config.primed = true;
    // Overwrites an earlier payout choice too, but leaves the multiplier as it was.
    for (AutoBetConfig* market : {&config.round, &config.survive}) {
        market->enabled = true;
        market->payout = PayoutKind::parimutuel;
    }
    config.match.enabled = true;
    config.match.payout = PayoutKind::fixed;
    config.match.multiplier = 150;
    if (config.manual.empty()) config.manual.push_back(default_manual_bet());
    // Only ever switches betting on; without the currency the stored switch is kept.
    if (currency_enabled) config.enabled = true;
}

void normalize_auto_bet_config(AutoBetConfig& config) {
    clamp_payout(config.multiplier, config.max_stake);
    cut_message(config.start);
    cut_message(config.settle);
}

// An opening text of earlier versions becomes the current one.
void renew_open_text(BetMessage& start, std::string_view former, std::string_view current) {
    // The whole text must match, so a wording the streamer changed by even one character is kept.
    if (start.template_text == former) start.template_text = current;
}

void normalize_manual_bet(ManualBet& bet) {
    bet.question = config::trim_and_truncate(bet.question, kQuestionChars);
    bet.option_a = config::trim_and_truncate(bet.option_a, kOptionChars);
    bet.option_b = config::trim_and_truncate(bet.option_b, kOptionChars);
    // Tested after the trim, so an option of spaces gets a name as well. A blank question has no
    // such replacement and stays empty.
    if (bet.option_a.empty()) bet.option_a = "Option 1";
    if (bet.option_b.empty()) bet.option_b = "Option 2";
    clamp_payout(bet.multiplier, bet.max_stake);
    // Only the upper end is limited, because 0 has a meaning of its own: 7200 becomes 3600, while
    // 0 still means open until locked by hand.
    bet.window_seconds = std::min(bet.window_seconds, kMaxWindowSeconds);
    cut_message(bet.start);
    // Must follow the cut: a former text with spaces around it matches only once they are trimmed.
    renew_open_text(bet.start, kFormerManualStartText, kManualStartText);
    cut_message(bet.settle);
}

namespace {

// Walks the list in order: a blank id becomes "manual-N" with N counting
// the blank ids so far (a non-blank id stays as written, untrimmed), and a
// market whose id repeats an earlier one is dropped.
void normalize_manual_list(std::vector<ManualBet>& manual) {
    // Counts blank ids, not positions: the ids "", "cup", " ", "cup" become "manual-1", "cup",
    // "manual-2", and the last market is dropped.
    std::uint64_t blanks = 0;
    std::unordered_set<std::string> kept;
    std::vector<ManualBet> unique;
    unique.reserve(manual.size());
    for (ManualBet& bet : manual) {
        normalize_manual_bet(bet);
        if (trim_ws(bet.id).empty()) bet.id = std::string(kManualIdPrefix) + std::to_string(++blanks);
        // The set takes its own copy of the id before the market is moved out. The first market
        // with an id wins and the list order is kept.
        if (kept.insert(bet.id).second) unique.push_back(std::move(bet));
    }
    manual = std::move(unique);
}

}  // namespace

void normalize_betting_config(BettingConfig& config) {
    normalize_auto_bet_config(config.round);
    normalize_auto_bet_config(config.survive);
    MatchBetConfig& match = config.match;
    clamp_payout(match.multiplier, match.max_stake);
    // Keeps the lock round within 1 to 60: 0 becomes 1 and 75 becomes 60.
    match.lock_round = std::clamp(match.lock_round, std::uint32_t{1}, kMaxLockRound);
    cut_message(match.start);
    cut_message(match.settle);
    // A market record read without a start message carries the generic text, which names neither
    // the round nor the survive question. The match market needs no such step, as its own default
    // is already the match text.
    if (config.round.start.template_text == kGenericOpenText) config.round.start.template_text = kRoundOpenText;
    if (config.survive.start.template_text == kGenericOpenText)
        config.survive.start.template_text = kSurviveOpenText;
    // Runs after the cut above, so the comparison sees trimmed texts; current wordings pass
    // through unchanged.
    renew_open_text(config.round.start, kFormerRoundOpenText, kRoundOpenText);
    renew_open_text(config.survive.start, kFormerSurviveOpenText, kSurviveOpenText);
    renew_open_text(match.start, kFormerMatchOpenText, kMatchOpenText);
    normalize_manual_list(config.manual);
    // Only the texts change. A blank reply stays blank and sends nothing, and the enabled switches
    // keep their values.
    for (BetMessage* message :
         {&config.placed, &config.closed, &config.void_message, &config.pool, &config.mybets})
        cut_message(*message);
}

}  // namespace qivo::streaming::betting
