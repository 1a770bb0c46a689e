/*
 * Turns a chat line already split into a command word and the rest into a stake, a pool
 * announcement or a list of the viewer's wagers. handle_bet_command decides whether the word
 * belongs to betting and passes it to one of three handlers. A stake runs in stages: choose a
 * market under the betting lock, charge the stake through the wager store with the lock released,
 * then take the lock again to enter the wager, or refund it if the market has gone or locked
 * meanwhile. The handlers share the market table in BettingState, so whatever outlives a lock is
 * copied out as strings and numbers, never kept as a pointer into the table.
 */
#include "streaming/betting/bet_chat.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/betting/wager_store.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/betting/betting_state.hpp"

namespace qivo::streaming::betting {

namespace {

using bot::IncomingChatMessage;
using config::StreamingConfig;

// With a reply at second 1000, a viewer who matches no market at 1059 gets no answer and one at
// 1060 does.
constexpr std::int64_t kClosedReplySpacingSecs = 60;
// Compared with the message's permission for equality, so other permission values are treated as
// ordinary viewers.
constexpr std::uint8_t kBroadcaster = 4;

// The market a wager goes to.
struct Choice {
    // Owned copies: the market can be erased once the lock is released, and this id is then used
    // to look it up again.
    std::string id;
    std::string key;
    std::string label;
    // 0 means no cap, as in BetMarket.
    std::uint32_t max_stake = 0;
};

// Keys are compared byte for byte, so the word has to be normalized before it gets here.
bool offers(const BetMarket& m, std::string_view key) { return m.options[0].key == key || m.options[1].key == key; }

// Reads the market, so the lock must still be held; the result no longer depends on it.
Choice choice_of(const BetMarket& m, std::string_view key) {
    return {m.id, std::string(key), bet_option_label(m, key), m.max_stake};
}

// With the betting lock held: the open market the words choose.
std::optional<Choice> choose_market(const BettingState& b, bool match_only, const std::string& word) {
    // !bet tries an open manual market first, because its options can carry free labels that the
    // fixed word list does not know. The word must already be in lower case, since only the label
    // is folded here.
    if (!match_only) {
        for (const auto& [id, m] : b.markets) {
            if (m.kind != MarketKind::manual || m.locked) continue;
            if (word == "1" || word == "one") return choice_of(m, m.options[0].key);
            if (word == "2" || word == "two") return choice_of(m, m.options[1].key);
            if (!word.empty()) {
                // Only the whole label matches, and the label has to be a single word to be
                // reachable, because the typed text was split at white space.
                for (const auto& option : m.options)
                    if (to_lower_full(option.label) == word) return choice_of(m, option.key);
            }
            // Leaving the loop does not end the search: a word that names neither manual option,
            // such as "win" beside options "red" and "blue", goes on to the round and survive
            // markets below.
            break;  // one manual market at a time
        }
    }
    // The returned view points at a string literal, so it stays valid whatever happens to the
    // word.
    const std::string_view key = normalize_bet_option(word);
    if (key.empty()) return std::nullopt;
    for (const auto& [id, m] : b.markets) {
        if (m.locked) continue;
        // Manual markets are left out here, as they were handled above. Round and survive markets
        // can be open together; their option keys tell them apart, so "alive" passes over a market
        // that offers only "win" and "loss".
        const bool kind_ok =
            match_only ? m.kind == MarketKind::match : (m.kind == MarketKind::round || m.kind == MarketKind::survive);
        if (kind_ok && offers(m, key)) return choice_of(m, key);
    }
    return std::nullopt;
}

// With the betting lock held: how a wager on the open markets is typed
// ("!bet win 100 or !bet loss 100"), none when no market takes one.
std::optional<std::string> wager_form(const BettingState& b, bool match_only) {
    // Points into the market table and is used only while the caller holds the lock.
    const BetMarket* found = nullptr;
    for (const auto& [id, m] : b.markets) {
        if (m.locked) continue;
        // Unlike choose_market, this takes manual, round and survive markets in one pass and
        // leaves the preference between them to the next test.
        const bool fits = match_only ? m.kind == MarketKind::match : m.kind != MarketKind::match;
        // The first fitting market by id is kept unless a manual one turns up later. This gives
        // the hint the same preference as choose_market, which also tries the manual market first.
        if (fits && (!found || (m.kind == MarketKind::manual && found->kind != MarketKind::manual))) found = &m;
    }
    if (!found) return std::nullopt;
    const std::string command = match_only ? "!betmatch " : "!bet ";
    return command + found->options[0].key + " 100 or " + command + found->options[1].key + " 100";
}

// Adds the 32-bit stakes in 64 bits so that many large wagers cannot wrap. It walks the whole
// wager map on each call and needs the betting lock.
std::int64_t option_pool(const BetMarket& m, std::string_view key) {
    std::int64_t sum = 0;
    for (const auto& [k, w] : m.wagers)
        if (w.option == key) sum += w.stake;
    return sum;
}

void closed_reply(app::App& app, const StreamingConfig& config, const IncomingChatMessage& message) {
    post_bet_reply(app, config.sender_mode, message.platform, config.betting.closed, {{"user", message.user_name}});
}

// Reads the balance anew for the reply, so the figure shown is the one after the failed attempt.
// The price is whatever the caller asks for: 1 when no amount was readable, otherwise the stake
// after the cap.
void insufficient_reply(app::App& app, const StreamingConfig& config, const IncomingChatMessage& message,
                        std::string_view command, std::uint32_t price) {
    const std::string_view platform = config::platform_id_name(message.platform);
    const std::int64_t balance = ledger_balance(app, platform, message.user_id);
    send_bet_reply(app, config.sender_mode, message.platform,
                   render_bet_template(config.tickets.insufficient_template,
                                       {{"user", message.user_name},
                                        {"command", std::string(command)},
                                        {"price", std::to_string(price)},
                                        {"currency", config.tickets.currency_name},
                                        {"balance", std::to_string(balance)}}));
}

void place_wager(app::App& app, engine::StreamingState& state, const IncomingChatMessage& message,
                 const StreamingConfig& config, bool match_only, std::string_view rest) {
    // The option and the amount in either order: "!bet win 100" as the
    // opening line says, or "!bet 100 win"; where both read, the option
    // first wins (so "!bet 2 10" stakes 10 on a manual bet's second option).
    const auto words = split_ws(rest);
    // An empty word is allowed: a bare "!bet" matches no option, so the viewer gets the typing
    // hint or the closed message.
    std::string word = words.empty() ? std::string() : to_lower_full(words[0]);
    std::uint32_t amount = words.size() > 1 ? parse_bet_amount(words[1]) : 0;

    std::optional<Choice> choice;
    std::optional<std::string> form;
    {
        // Choice and hint are read under one lock, so both describe the same set of markets.
        std::lock_guard lock(state.part<betting::BettingParts>().betting_state.mu);
        const auto& b = state.part<betting::BettingParts>().betting_state.value;
        choice = choose_market(b, match_only, word);
        // The swapped order is tried only when the first reading lacks a market or an amount. For
        // "100 win", the word "100" names no option, so 100 becomes the amount and "win" the
        // option. For "2 10" on a manual bet the first reading is complete and stays.
        if (words.size() > 1 && (!choice || amount == 0)) {
            if (const std::uint32_t first = parse_bet_amount(words[0]); first > 0) {
                std::string second = to_lower_full(words[1]);
                // The first reading is replaced only if the second word really names an open
                // option; otherwise its choice and amount stand, and a choice with amount 0 is
                // answered further down.
                if (auto swapped = choose_market(b, match_only, second)) {
                    choice = std::move(swapped);
                    word = std::move(second);
                    amount = first;
                }
            }
        }
        if (!choice) form = wager_form(b, match_only);
    }
    if (!choice) {
        bool reply = false;
        {
            const std::int64_t now = unix_now_secs(app.clock());
            std::lock_guard lock(state.part<betting::BettingParts>().betting_state.mu);
            // One stamp for all viewers and both platforms, shared by the typing hint and the
            // closed message sent from this branch. It starts at 0, so the first reply is not held
            // back.
            auto& last = state.part<betting::BettingParts>().betting_state.value.last_closed_reply_at;
            if (now - last >= kClosedReplySpacingSecs) {
                // Stamped under the same lock as the test, so two messages handled at once cannot
                // both claim the reply.
                last = now;
                reply = true;
            }
        }
        // A bet is open but the words chose none of it: the form it takes,
        // not that nothing is open.
        if (reply && form)
            send_bet_reply(app, config.sender_mode, message.platform, "@" + message.user_name + " to bet, type " + *form);
        else if (reply)
            closed_reply(app, config, message);
        return;
    }

    // The scope is applied only while both chats are signed in.
    const auto scope = config.betting.platform_scope;
    // This tests the configured scope, not the chosen market's own. A wager from the excluded chat
    // is dropped without an answer, before anything is charged.
    if (scope != PlatformScope::both && engine::twitch_streamer_connected(app) && engine::kick_connected(app)) {
        const bool from_kick = message.platform == config::PlatformId::Kick;
        if ((scope == PlatformScope::twitch && from_kick) || (scope == PlatformScope::kick && !from_kick)) return;
    }

    const std::string_view command = match_only ? "betmatch" : "bet";
    // Zero stands for a missing, malformed, oversized or literal zero amount, so "!bet win" and
    // "!bet win abc" both end here with a price of 1.
    if (amount == 0) {
        insufficient_reply(app, config, message, command, 1);
        return;
    }
    // A stake above the cap is lowered rather than refused: 800 on a market capped at 500 charges
    // 500, and the replies name 500.
    const std::uint32_t stake = choice->max_stake > 0 && amount > choice->max_stake ? choice->max_stake : amount;
    const std::string_view platform = config::platform_id_name(message.platform);
    // Banned viewers get no reply, and the check comes before the charge.
    if (ledger_is_banned(app, platform, message.user_id)) return;

    // The same key serves the wager store and the market's wager map, which is what makes !mybets
    // find the wager later.
    const std::string key = viewer_key(platform, message.user_id);
    // Runs without the betting lock, so the market may lock or vanish before the wager is entered
    // below. The journal reason carries the option key, for instance "bet:win".
    switch (record_wager(app, choice->id, key, platform, message.user_id, message.user_name, choice->key, stake,
                         "bet:" + choice->key)) {
        // Nothing is changed in the market here: the viewer's earlier wager stays as it was, with
        // its option and stake.
        case WagerPlacement::already_placed:
            send_bet_reply(app, config.sender_mode, message.platform,
                           "@" + message.user_name + " you've already got a bet on this one");
            return;
        case WagerPlacement::not_placed:
            insufficient_reply(app, config, message, command, stake);
            return;
        case WagerPlacement::placed: break;
    }

    // Stays empty unless the wager was entered into an open market, and so decides between the
    // confirmation and the refund.
    std::optional<std::pair<std::int64_t, std::int64_t>> pools;
    {
        std::lock_guard lock(state.part<betting::BettingParts>().betting_state.mu);
        auto& markets = state.part<betting::BettingParts>().betting_state.value.markets;
        // Looked up by id again, because nothing read under the first lock still holds.
        auto it = markets.find(choice->id);
        if (it != markets.end() && !it->second.locked) {
            auto& m = it->second;
            // The pools are summed after this insertion, so the confirmation counts the viewer's
            // own stake: with 300 and 200 staked, 100 on the first option is reported as 400 and
            // 200.
            m.wagers[key] = Wager{std::string(platform), message.user_id, message.user_name, choice->key, stake};
            pools.emplace(option_pool(m, m.options[0].key), option_pool(m, m.options[1].key));
        }
    }
    if (!pools) {
        // The market closed while the stake was charged.
        refund_wager(app, choice->id, key, platform, message.user_id, stake);
        // Sent without consulting the reply spacing, as this viewer's charge has just been taken
        // back.
        closed_reply(app, config, message);
    } else {
        post_bet_reply(app, config.sender_mode, message.platform, config.betting.placed,
                       {{"user", message.user_name},
                        {"amount", std::to_string(stake)},
                        {"currency", config.tickets.currency_name},
                        {"option", choice->label},
                        {"poolA", std::to_string(pools->first)},
                        {"poolB", std::to_string(pools->second)}});
    }
    // Reached after both a placed and a refunded wager, with the betting lock released. The early
    // returns above skip it.
    send_bet_snapshot(app);
}

void show_pool(app::App& app, engine::StreamingState& state, const IncomingChatMessage& message,
               const StreamingConfig& config) {
    // Doubles as the sign that a market was found, since the text may be empty for an open market
    // too.
    std::optional<PlatformScope> scope;
    std::string text;
    {
        std::lock_guard lock(state.part<betting::BettingParts>().betting_state.mu);
        const BetMarket* best = nullptr;
        // Picks the unlocked market with the lowest kind, so the enum order is the priority:
        // round, survive, match, manual. Among equals the first id wins. Reordering MarketKind
        // would change which market !pool shows.
        for (const auto& [id, m] : state.part<betting::BettingParts>().betting_state.value.markets)
            if (!m.locked && (!best || m.kind < best->kind)) best = &m;
        if (best) {
            scope = best->scope;
            const auto& msg = config.betting.pool;
            // Rendered while the lock is held, because the labels and wagers are read through a
            // pointer into the table. With the message turned off the text stays empty, but the
            // scope is set, so the viewer is not told that betting is closed.
            if (msg.enabled)
                text = render_bet_template(msg.template_text,
                                           {{"market", best->label},
                                            {"optionA", best->options[0].label},
                                            {"totalA", std::to_string(option_pool(*best, best->options[0].key))},
                                            {"optionB", best->options[1].label},
                                            {"totalB", std::to_string(option_pool(*best, best->options[1].key))},
                                            {"currency", config.tickets.currency_name}});
        }
    }
    if (!scope) {
        closed_reply(app, config, message);
        return;
    }
    announce_bet_message(app, config, *scope, text);
}

void show_my_bets(app::App& app, engine::StreamingState& state, const IncomingChatMessage& message,
                  const StreamingConfig& config) {
    const std::string key = viewer_key(config::platform_id_name(message.platform), message.user_id);
    std::string bets;
    {
        std::lock_guard lock(state.part<betting::BettingParts>().betting_state.mu);
        // Locked markets are included, so a viewer still sees wagers that are waiting for their
        // result.
        for (const auto& [id, m] : state.part<betting::BettingParts>().betting_state.value.markets) {
            auto w = m.wagers.find(key);
            if (w == m.wagers.end()) continue;
            // Indexed by MarketKind, so the order must follow the enum; a new kind needs an entry
            // here or the index runs past the end.
            static constexpr std::string_view kKindLabels[] = {"Round", "Survive", "Match", "Bet"};
            if (!bets.empty()) bets += " \u00B7 ";
            bets += std::to_string(w->second.stake);
            bets += ' ';
            bets += kKindLabels[static_cast<std::size_t>(m.kind)];
            bets += " on ";
            bets += bet_option_label(m, w->second.option);
        }
    }
    if (bets.empty()) bets = "no open bets";
    post_bet_reply(app, config.sender_mode, message.platform, config.betting.mybets,
                   {{"user", message.user_name}, {"bets", bets}});
}

}  // namespace

// Expects a word already in lower case. "1" and "2" remain keys of their own and are not turned
// into "win" or "loss", so they match only a market whose option keys are "1" and "2".
std::string_view normalize_bet_option(std::string_view word) {
    if (word == "1" || word == "one") return "1";
    if (word == "2" || word == "two") return "2";
    if (word == "w" || word == "y" || word == "ct" || word == "win" || word == "yes") return "win";
    if (word == "l" || word == "n" || word == "t" || word == "no" || word == "loss" || word == "lose") return "loss";
    if (word == "a" || word == "alive" || word == "live" || word == "survive") return "alive";
    if (word == "d" || word == "dead" || word == "die" || word == "death") return "dead";
    return {};
}

std::uint32_t parse_bet_amount(std::string_view word) {
    // Just one sign is removed: "+250" gives 250, while "++5" fails the digit test and gives 0.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty()) return 0;
    for (char c : word)
        if (c < '0' || c > '9') return 0;
    // A run of digits beyond 32 bits, such as 4294967296, becomes 0 and is handled like an
    // unreadable amount instead of being capped.
    return parse_integer<std::uint32_t>(word).value_or(0);
}

void post_bet_reply(app::App& app, config::SenderIdentity sender, config::PlatformId platform,
                    const BetMessage& message, const config::PlaceholderPairs& pairs) {
    // A message that is turned off still goes through send_bet_reply, with an empty text.
    send_bet_reply(app, sender, platform,
                   message.enabled ? render_bet_template(message.template_text, pairs) : std::string());
}

bool handle_bet_command(app::App& app, const IncomingChatMessage& message, const StreamingConfig& config,
                        std::string_view word, std::string_view rest) {
    // With any of the three switches off even "bet" answers false, which leaves the word to the
    // caller's other commands.
    if (!config.tickets.enabled || !config.betting.enabled || !config.automation_enabled) return false;
    const bool betting_word = word == "bet" || word == "betmatch" || word == "pool" || word == "mybets";
    if (!betting_word) return false;
    if (message.permission == kBroadcaster && !config.betting.include_broadcaster) return true;
    auto state = app.states().get<engine::StreamingState>();
    // Without a streaming state the command still counts as consumed, so the caller does not try
    // it as something else.
    if (!state) return true;
    if (word == "bet" || word == "betmatch")
        place_wager(app, *state, message, config, word == "betmatch", rest);
    else if (word == "pool")
        show_pool(app, *state, message, config);
    else
        show_my_bets(app, *state, message, config);
    return true;
}

}  // namespace qivo::streaming::betting
