#include "sync/scoreboard.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <set>

namespace qivo::sync {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

template <class T>
std::optional<T> read_int(const json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return std::nullopt;
        if (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(i);
    }
    return std::nullopt;
}

std::optional<std::optional<std::string>> read_opt_text(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return std::nullopt;
    return std::optional<std::string>(it->get<std::string>());
}

std::optional<RoundStat> read_round(const json& v) {
    if (!v.is_object()) return std::nullopt;
    auto k = v.find("kills");
    auto d = v.find("died");
    if (k == v.end() || d == v.end() || !d->is_boolean()) return std::nullopt;
    auto kills = read_int<std::uint8_t>(*k);
    if (!kills) return std::nullopt;
    return RoundStat{*kills, d->get<bool>()};
}

std::optional<ScoreboardPlayer> read_player(const json& v) {
    if (!v.is_object()) return std::nullopt;
    ScoreboardPlayer p;
    auto need = [&](const char* key) -> const json* {
        auto it = v.find(key);
        return it == v.end() ? nullptr : &*it;
    };
    const json* account = need("accountId");
    const json* steam = need("steamId64");
    const json* team = need("team");
    const json* self = need("isSelf");
    if (!account || !steam || !team || !self || !steam->is_string() || !self->is_boolean()) return std::nullopt;
    auto account_id = read_int<std::uint32_t>(*account);
    auto team_no = read_int<std::uint8_t>(*team);
    if (!account_id || !team_no) return std::nullopt;
    p.account_id = *account_id;
    p.steam_id64 = steam->get<std::string>();
    p.team = *team_no;
    p.is_self = self->get<bool>();
    auto name = read_opt_text(v, "name");
    auto avatar = read_opt_text(v, "avatar");
    if (!name || !avatar) return std::nullopt;
    p.name = std::move(*name);
    p.avatar = std::move(*avatar);
    struct Counter {
        const char* key;
        std::int32_t ScoreboardPlayer::*field;
    };
    for (auto [key, field] : {Counter{"kills", &ScoreboardPlayer::kills}, Counter{"deaths", &ScoreboardPlayer::deaths},
                              Counter{"assists", &ScoreboardPlayer::assists},
                              Counter{"hsKills", &ScoreboardPlayer::hs_kills}, Counter{"mvps", &ScoreboardPlayer::mvps},
                              Counter{"score", &ScoreboardPlayer::score}}) {
        const json* c = need(key);
        if (!c) return std::nullopt;
        auto value = read_int<std::int32_t>(*c);
        if (!value) return std::nullopt;
        p.*field = *value;
    }
    if (const json* rounds = need("rounds")) {
        if (!rounds->is_array()) return std::nullopt;
        for (const auto& r : *rounds) {
            auto round = read_round(r);
            if (!round) return std::nullopt;
            p.rounds.push_back(*round);
        }
    }
    return p;
}

}  // namespace

std::optional<std::vector<ScoreboardPlayer>> parse_scoreboard(std::string_view text) {
    // A repeated key anywhere rejects the text: keep one key set per open object.
    bool repeated = false;
    std::vector<std::set<std::string>> open_objects;
    json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
                    repeated = true;
                break;
            default: break;
        }
        return true;
    };
    json doc = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (doc.is_discarded() || repeated || !doc.is_array()) return std::nullopt;
    std::vector<ScoreboardPlayer> lines;
    lines.reserve(doc.size());
    for (const auto& v : doc) {
        auto p = read_player(v);
        if (!p) return std::nullopt;
        lines.push_back(std::move(*p));
    }
    return lines;
}

std::string scoreboard_to_json(const std::vector<ScoreboardPlayer>& lines) {
    ordered_json out = ordered_json::array();
    for (const auto& p : lines) {
        ordered_json rounds = ordered_json::array();
        for (const auto& r : p.rounds) rounds.push_back(ordered_json{{"kills", r.kills}, {"died", r.died}});
        ordered_json line;
        line["accountId"] = p.account_id;
        line["steamId64"] = p.steam_id64;
        line["team"] = p.team;
        line["isSelf"] = p.is_self;
        line["name"] = p.name ? ordered_json(*p.name) : ordered_json(nullptr);
        line["kills"] = p.kills;
        line["deaths"] = p.deaths;
        line["assists"] = p.assists;
        line["hsKills"] = p.hs_kills;
        line["mvps"] = p.mvps;
        line["score"] = p.score;
        line["avatar"] = p.avatar ? ordered_json(*p.avatar) : ordered_json(nullptr);
        line["rounds"] = std::move(rounds);
        out.push_back(std::move(line));
    }
    return out.dump();
}

}  // namespace qivo::sync
