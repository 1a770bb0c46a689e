/*
 * Fills {name} placeholders in chat texts by two routes. render_template walks the template once,
 * takes each value from a game event and cuts the result to the chat limit; fill_placeholder_pairs
 * replaces one pair after another over the whole text and does not cut. Before its first
 * replacement the pair route lets count_nouns settle singular and plural, but only in a text that
 * shipped_chat_text recognises. The sample contexts at the end supply event values for previews.
 * Nothing here keeps state between calls.
 */
#include "streaming/config/template_render.hpp"

#include <cstring>

#include <array>

#include "core/text.hpp"
#include "core/utf8_scan.hpp"
#include "streaming/config/betting_config.hpp"
#include "streaming/config/chat_commands.hpp"
#include "streaming/config/tickets_config.hpp"

namespace qivo::streaming::config {

namespace {

// Plain ASCII ranges, so the answer does not depend on the locale and no byte of a multi-byte
// character counts as part of a name.
constexpr bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a number's text is one, as a count: "1", "+1" or "-1".
bool counts_one(std::string_view value) {
    // Text is compared, not a number: " +1 " counts as one, "1.0" and "01" do not. At most one
    // sign is removed.
    value = trim_ws(value);
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) value.remove_prefix(1);
    return value == "1";
}

// The first pair of that name wins; null when there is none. The pointer leads into `pairs`, so it
// must not outlive them.
const std::string* pair_value(const PlaceholderPairs& pairs, std::string_view name) {
    for (const auto& [n, v] : pairs)
        if (n == name) return &v;
    return nullptr;
}

// Writes the nouns that follow a counted placeholder ("{amount} {currency}",
// "{winners} winner(s)") in the form the count asks for. The currency's
// form is written in place only where it must be singular; the others are
// left to the currency's own pair.
std::string count_nouns(std::string_view text, const PlaceholderPairs& pairs) {
    constexpr std::string_view kCurrency = "{currency}";
    constexpr std::string_view kEither = "(s)";
    const std::string* currency = pair_value(pairs, "currency");
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) break;
        std::size_t close = open + 1;
        while (close < text.size() && is_name_char(text[close])) ++close;
        // Not a counted placeholder: no closing brace, an empty name, or no space behind it to
        // introduce a noun. The length tests stand before the reads they protect. Only the text up
        // to and including the brace is copied, so a placeholder starting right after it is still
        // found.
        if (close == text.size() || text[close] != '}' || close == open + 1 || close + 1 >= text.size() ||
            text[close + 1] != ' ') {
            out.append(text.substr(i, open + 1 - i));
            i = open + 1;
            continue;
        }
        const std::string* count = pair_value(pairs, text.substr(open + 1, close - open - 1));
        const std::size_t noun = close + 2;
        // The placeholder and its space go out unchanged, and scanning resumes at the noun, which
        // may itself be a counted placeholder.
        out.append(text.substr(i, noun - i));
        i = noun;
        if (!count) continue;
        const bool one = counts_one(*count);
        if (text.substr(noun).starts_with(kCurrency)) {
            // With amount "1" and currency "gems", "{amount} {currency}" becomes "{amount} gem".
            // Without a currency pair the placeholder stays as written.
            if (one && currency) {
                out += singular_of(*currency);
                i = noun + kCurrency.size();
            }
            continue;
        }
        std::size_t end = noun;
        while (end < text.size() && is_ascii_letter(text[end])) ++end;
        // "{winners} winner(s)" ends in "winner" for a count of 1 and in "winners" for 2. A word
        // without "(s)" behind it is left for the next round of the loop to copy.
        if (end > noun && text.substr(end).starts_with(kEither)) {
            out.append(text.substr(noun, end - noun));
            if (!one) out += 's';
            i = end + kEither.size();
        }
    }
    // Copies what follows the last placeholder handled; `i` is at most the text's length, so
    // substr cannot throw.
    out.append(text.substr(i));
    return out;
}

// The won and lost samples differ in result, score, rank change and win streak. The session
// figures are shared and must agree with each other: "WWLW" is three wins and one loss.
game::EventContext match_end_sample(bool won) {
    game::EventContext c;
    c.map = "de_mirage";
    c.streamer = "you";
    c.result = won ? "Win" : "Loss";
    c.score = won ? "16-12" : "12-16";
    c.scoreSelf = won ? 16 : 12;
    c.scoreEnemy = won ? 12 : 16;
    c.kills = 24;
    c.deaths = 18;
    c.assists = 6;
    c.kd = 1.33;
    c.hsPct = 52.0;
    c.adr = 86.4;
    c.mvps = 4;
    c.rating = 15234;
    c.sessionWins = 3;
    c.sessionLosses = 1;
    c.sessionForm = "WWLW";
    c.rankChange = won ? 187 : -142;
    c.winStreak = won ? 3 : 0;
    return c;
}

}  // namespace

std::string render_template(std::string_view tmpl, const game::EventContext& context) {
    std::string out;
    out.reserve(tmpl.size());
    std::size_t i = 0;
    while (i < tmpl.size()) {
        // A byte search is enough, since in UTF-8 "{" never occurs inside a longer character.
        const void* brace = std::memchr(tmpl.data() + i, '{', tmpl.size() - i);
        if (brace == nullptr) {
            out.append(tmpl.substr(i));
            break;
        }
        const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(brace) - tmpl.data());
        out.append(tmpl.substr(i, open - i));
        // The name runs to the first "}" and holds name characters only;
        // scanning stops at the first character that is neither.
        std::size_t close = open + 1;
        while (close < tmpl.size() && is_name_char(tmpl[close])) ++close;
        // In "{{map}" the first brace has an empty name and is written alone; the scan then
        // restarts at the second brace and fills {map}.
        if (close == tmpl.size() || tmpl[close] != '}' || close == open + 1) {
            // Not a placeholder: the brace alone, then scan on right after it.
            out += '{';
            i = open + 1;
            continue;
        }
        const std::string_view name = tmpl.substr(open + 1, close - open - 1);
        if (auto value = template_var_lookup(context, name))
            out += *value;
        else
            out.append(tmpl.substr(open, close - open + 1));
        i = close + 1;
    }
    // A text never has more characters than bytes, so 500 bytes or fewer need no cut. 300 two-byte
    // characters take 600 bytes, reach utf8_prefix and stay whole.
    if (out.size() > kChatLimit) out.resize(utf8_prefix(out, kChatLimit).size());
    return out;
}

std::string fill_placeholder_pairs(std::string text, const PlaceholderPairs& pairs) {
    // Has to run before the loop: afterwards the text no longer equals the shipped one and the
    // counts are no longer marked. With price 1, balance 4 and currency "gems", the spend reply
    // reads "(-1 gem)" and "4 gems left".
    if (shipped_chat_text(text)) text = count_nouns(text, pairs);
    for (const auto& [name, value] : pairs) {
        std::string placeholder;
        placeholder.reserve(name.size() + 2);
        placeholder.append("{").append(name).append("}");
        text = replace_all(std::move(text), placeholder, value);
    }
    return text;
}

bool shipped_chat_text(std::string_view tmpl) {
    namespace b = betting;
    // A shipped text missing from this list is filled as written, without matching its nouns to
    // their counts.
    static constexpr std::array<std::string_view, 11> kShipped{
        b::kEarnReplyText, b::kSpendReplyText, b::kInsufficientText, b::kRaffleAnnounceText,
        b::kPokeText,      b::kFlashOpenText,  b::kFlashWinText,     b::kPlacedText,
        b::kPoolText,      b::kResultText,     kWalletReplyText};
    for (std::string_view s : kShipped)
        if (s == tmpl) return true;
    return false;
}

std::string singular_of(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto vowel = [&](char c) { return std::string_view("aeiou").find(lower(c)) != std::string_view::npos; };
    const std::size_t n = name.size();
    // "rubies" has a consonant before "ies" and gives "ruby"; "RUBIES" gives "RUBY". The length
    // test keeps the index n - 4 in range.
    if (n >= 4 && lower(name[n - 3]) == 'i' && lower(name[n - 2]) == 'e' && lower(name[n - 1]) == 's' &&
        !vowel(name[n - 4]))
        return std::string(name.substr(0, n - 3)) + (name.ends_with("IES") ? "Y" : "y");
    // "coins" loses its "s"; the tests for "ss" and "us" keep "glass" and "bonus" whole.
    if (n >= 2 && lower(name[n - 1]) == 's' && lower(name[n - 2]) != 's' && lower(name[n - 2]) != 'u')
        return std::string(name.substr(0, n - 1));
    return std::string(name);
}

std::string counted(std::int64_t n, std::string_view name) {
    return std::to_string(n) + " " + (n == 1 || n == -1 ? singular_of(name) : std::string(name));
}

std::string truncate_chars(std::string_view text, std::size_t max) { return std::string(utf8_prefix(text, max)); }

// Trimming comes first so that leading white space does not use up the limit.
std::string trim_and_truncate(std::string_view text, std::size_t max) { return truncate_chars(trim_ws(text), max); }

std::string trim_to_chat_limit(std::string_view text) { return trim_and_truncate(text, kChatLimit); }

game::EventContext base_sample_context() {
    game::EventContext c;
    c.map = "de_mirage";
    c.mode = "premier";
    c.streamer = "you";
    c.side = "CT";
    c.weapon = "AK-47";
    c.kills = 18;
    c.round = 14;
    c.deaths = 11;
    c.assists = 4;
    c.kd = 1.64;
    c.mvps = 3;
    c.health = 100;
    c.money = 3200;
    c.enemyAvgRank = 18750;
    c.enemyFaceitElo = 2140;
    return c;
}

game::EventContext sample_event_context(TriggerEvent event) {
    using E = TriggerEvent;
    // Events that end a match return here with the match-end sample; the second switch only
    // adjusts the base sample for the others.
    switch (event) {
        case E::match_win:
        case E::rank_up:
        case E::win_streak:
        case E::personal_best: return match_end_sample(true);
        case E::match_loss:
        case E::rank_down:
        case E::loss_streak: return match_end_sample(false);
        default: break;
    }
    game::EventContext c = base_sample_context();
    switch (event) {
        case E::triple_kill:
            c.situation = "triple";
            c.kills = 3;
            break;
        case E::quad_kill:
            c.situation = "quad";
            c.kills = 4;
            break;
        case E::ace:
            c.situation = "ace";
            c.kills = 5;
            break;
        // The match has just begun, so the base sample's counts and its ratio are all set back to
        // zero.
        case E::match_start:
            c.round = 1;
            c.money = 800;
            c.kills = 0;
            c.deaths = 0;
            c.assists = 0;
            c.kd = 0.0;
            c.mvps = 0;
            break;
        case E::death: c.health = 0; break;
        case E::match_point:
            c.scoreSelf = 12;
            c.scoreEnemy = 10;
            break;
        case E::overtime:
            c.scoreSelf = 12;
            c.scoreEnemy = 12;
            break;
        // Scores of 8 and 6 add up to 14, the round number of the base sample.
        case E::round_win:
        case E::round_loss:
        case E::comeback:
        case E::pistol_win:
        case E::pistol_loss:
        case E::flawless:
            c.scoreSelf = 8;
            c.scoreEnemy = 6;
            break;
        default: break;  // mvp, bomb_planted, bomb_defused: the base sample
    }
    return c;
}

}  // namespace qivo::streaming::config
