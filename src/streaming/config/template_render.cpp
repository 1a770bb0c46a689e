#include "streaming/config/template_render.hpp"

#include <cstring>

#include "core/text.hpp"
#include "core/utf8_scan.hpp"

namespace qivo::streaming::config {

namespace {

constexpr bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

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
    if (out.size() > kChatLimit) out.resize(utf8_prefix(out, kChatLimit).size());
    return out;
}

std::string fill_placeholder_pairs(std::string text, const PlaceholderPairs& pairs) {
    for (const auto& [name, value] : pairs) {
        std::string placeholder;
        placeholder.reserve(name.size() + 2);
        placeholder.append("{").append(name).append("}");
        text = replace_all(std::move(text), placeholder, value);
    }
    return text;
}

std::string truncate_chars(std::string_view text, std::size_t max) { return std::string(utf8_prefix(text, max)); }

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
