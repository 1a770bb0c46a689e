/*
 * Condenses one game state into the object the hub page reads, keeping nothing between calls.
 * Lookups pass pointers that become null for absent or ill-typed values, and the defaults are
 * filled in where the output is written. The two scores decide how many past rounds count; the
 * resulting history, the scores and the bomb state then give the momentum gauge. Sums on numbers
 * from the game saturate, so extreme input cannot overflow.
 */
#include "streaming/hub/match_state.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/saturating.hpp"
#include "game/gsi_merge.hpp"

namespace qivo::streaming::hub {
namespace {

using nlohmann::json;

// Accepting a null object lets lookups nest: member(member(map, "team_ct"), "score") is null when
// either the map or the team is missing.
const json* member(const json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

const std::string* text_of(const json* v) { return v != nullptr && v->is_string() ? v->get_ptr<const std::string*>() : nullptr; }

json text_or_null(const json* v) {
    const auto* s = text_of(v);
    return s != nullptr ? json(*s) : json(nullptr);
}

// An optional sign, then digits only.
std::optional<std::int64_t> parse_round_key(std::string_view key) {
    bool negative = false;
    if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
        negative = key.front() == '-';
        key.remove_prefix(1);
    }
    if (key.empty()) return std::nullopt;
    // Parsed without its sign because the smallest signed value has a magnitude one above the
    // largest. from_chars takes no sign for an unsigned type, so "+-3" fails, and the check on end
    // refuses "12a".
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), magnitude);
    if (ec != std::errc{} || end != key.data() + key.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude > max) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max + 1) return std::nullopt;
    // The lowest value is returned as a constant, since its magnitude does not fit the signed type
    // and could not be negated after a cast.
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

// The countdown text as a finite decimal number.
std::optional<double> countdown_of(const json* v) {
    const auto* s = text_of(v);
    if (s == nullptr) return std::nullopt;
    std::string_view text = *s;
    // from_chars does not accept a leading plus, so one is removed. A second sign must then be
    // refused, or "+-3" would be read as -3.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "35.2" passes and "35.2s" does not, as the whole text must be used. from_chars also reads
    // "inf" and "nan", which JSON cannot express, hence the finite check.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// One entry per past round ("ct" or "t"), oldest first, cut to the rounds
// the scores account for.
std::vector<bool> round_history(const json* wins, std::int64_t rounds_played) {
    std::vector<std::pair<std::int64_t, bool>> entries;
    if (wins != nullptr && wins->is_object()) {
        entries.reserve(wins->size());
        for (const auto& [key, value] : wins->items()) {
            auto round = parse_round_key(key);
            if (!round || !value.is_string()) continue;
            // Any text that does not start with "ct" counts as a T win; entries with a non-numeric
            // key or a non-text value are skipped.
            entries.emplace_back(*round, value.get_ref<const std::string&>().starts_with("ct"));
        }
    }
    // The JSON object orders its keys as text, with "10" before "2", so the rounds are sorted by
    // number. Keys such as "1" and "01" name the same round and keep their relative order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Scores of 7 and 5 keep at most the 12 lowest rounds. A negative sum keeps none.
    const auto keep = static_cast<std::uint64_t>(std::max<std::int64_t>(rounds_played, 0));
    if (entries.size() > keep) entries.resize(static_cast<std::size_t>(keep));
    std::vector<bool> ct;
    ct.reserve(entries.size());
    for (const auto& e : entries) ct.push_back(e.second);
    return ct;
}

// Six points per round of lead, five per net win in the last five rounds, minus 18 for a planted
// bomb. At 7 to 5 with four CT wins in the last five, form is 3 and the value 12 + 15 = 27, or 9
// with the bomb down. Positive values favour CT.
json momentum_of(std::int64_t ct_score, std::int64_t t_score, const std::vector<bool>& history, bool bomb_planted) {
    const std::int64_t diff = saturating_sub(ct_score, t_score);
    std::int64_t form = 0;
    const std::size_t from = history.size() > 5 ? history.size() - 5 : 0;
    for (std::size_t i = from; i < history.size(); ++i) form += history[i] ? 1 : -1;
    // form stays within -5 and 5, so only the score part needs saturating arithmetic.
    std::int64_t value = saturating_add(saturating_mul(6, diff), 5 * form);
    if (bomb_planted) value = saturating_sub(value, 18);
    value = std::clamp<std::int64_t>(value, -100, 100);

    std::string label = "even";
    if (diff > 0) label = "CT lead +" + std::to_string(diff);
    // Plain negation would overflow for the lowest possible difference.
    if (diff < 0) label = "T lead +" + std::to_string(saturating_sub(0, diff));

    std::string note;
    // The bomb note takes precedence over a winning run.
    if (bomb_planted) {
        note = "bomb down";
    } else if (!history.empty()) {
        const bool last = history.back();
        std::size_t run = 0;
        // Counts back from the newest round until the winner changes. The history ct, t, t, t
        // gives "T on a 3-round run"; a run of two leaves the note empty.
        for (auto it = history.rbegin(); it != history.rend() && *it == last; ++it) ++run;
        if (run >= 3) note = std::string(last ? "CT" : "T") + " on a " + std::to_string(run) + "-round run";
    }
    return json{{"value", value}, {"label", std::move(label)}, {"note", std::move(note)}};
}

// The first weapon not holstered, by slot key; its name without the leading
// "weapon_" repetitions.
json active_weapon(const json* weapons) {
    if (weapons == nullptr || !weapons->is_object() || weapons->empty()) return nullptr;
    for (const auto& [key, weapon] : weapons->items()) {
        const auto* state = text_of(member(&weapon, "state"));
        // Any state other than "holstered" counts as in hand. A weapon without a state is passed
        // over, but a match without a name ends the search with null.
        if (state == nullptr || *state == "holstered") continue;
        const auto* name = text_of(member(&weapon, "name"));
        if (name == nullptr) return nullptr;
        std::string_view shortened = *name;
        while (shortened.starts_with("weapon_")) shortened.remove_prefix(7);
        return std::string(shortened);
    }
    return nullptr;
}

json player_card(const json& player) {
    const json* state = member(&player, "state");
    const json* stats = member(&player, "match_stats");
    const json* kit = member(state, "defusekit");
    return json{{"hp", game::json_int(member(state, "health"))},
                {"armor", game::json_int(member(state, "armor"))},
                {"money", game::json_int(member(state, "money"))},
                {"kills", game::json_int(member(stats, "kills"))},
                {"deaths", game::json_int(member(stats, "deaths"))},
                {"assists", game::json_int(member(stats, "assists"))},
                {"mvps", game::json_int(member(stats, "mvps"))},
                {"weapon", active_weapon(member(&player, "weapons"))},
                {"hasDefuseKit", kit != nullptr && kit->is_boolean() && kit->get<bool>()}};
}

json number_or_null(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

json build_match_state(const json& gsi) {
    const json* map = member(&gsi, "map");
    const json* round = member(&gsi, "round");
    const json* countdowns = member(&gsi, "phase_countdowns");
    const json* player = member(&gsi, "player");

    const std::int64_t ct_score = game::json_int(member(member(map, "team_ct"), "score"));
    const std::int64_t t_score = game::json_int(member(member(map, "team_t"), "score"));
    const auto* map_phase = text_of(member(map, "phase"));
    const auto* countdown_phase = text_of(member(countdowns, "phase"));
    // Taken from the countdown, separately from bomb_planted, which comes from the round; the
    // first selects the timer and phase text, the second drives momentum.
    const bool bomb_clock = countdown_phase != nullptr && (*countdown_phase == "bomb" || *countdown_phase == "defuse");
    const auto* round_phase = text_of(member(round, "phase"));
    const auto* bomb = text_of(member(round, "bomb"));
    const bool bomb_planted = bomb != nullptr && *bomb == "planted";
    const auto ends_in = countdown_of(member(countdowns, "phase_ends_in"));

    const auto history = round_history(member(map, "round_wins"), saturating_add(ct_score, t_score));
    json history_list = json::array();
    for (bool ct : history) history_list.push_back(ct ? "ct" : "t");

    json out = json::object();
    out["phase"] = map_phase != nullptr ? *map_phase : std::string("menu");
    out["map"] = text_or_null(member(map, "name"));
    out["mode"] = text_or_null(member(map, "mode"));
    out["ct"] = json{{"score", ct_score}};
    out["t"] = json{{"score", t_score}};
    // The game's count is raised by one for display, so 11 is shown as 12.
    out["round"] = saturating_add(game::json_int(member(map, "round")), 1);
    out["roundPhase"] = bomb_clock ? *countdown_phase : round_phase != nullptr ? *round_phase : std::string("over");
    out["bombPlanted"] = bomb_planted;
    // Equals phaseEndsIn while the bomb or defuse countdown runs. At other times that countdown
    // measures something else, so the timer is null.
    out["bombTimer"] = bomb_clock ? number_or_null(ends_in) : json(nullptr);
    out["phaseEndsIn"] = number_or_null(ends_in);
    out["side"] = text_or_null(member(player, "team"));
    out["player"] = player != nullptr ? player_card(*player) : json(nullptr);
    // This and the next key are always null here, yet stay present so that the object keeps its
    // fixed set of keys.
    out["hsPct"] = nullptr;
    out["csRating"] = nullptr;
    out["momentum"] = momentum_of(ct_score, t_score, history, bomb_planted);
    out["roundHistory"] = std::move(history_list);
    return out;
}

}  // namespace qivo::streaming::hub
