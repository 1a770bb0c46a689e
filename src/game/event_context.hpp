#pragma once
// The values of one game event that message templates and rule conditions
// name (a template writes {kills} or {weapon}). Built fresh from the merged
// game state and the roster for every event; producers may set further
// fields before handing it on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

// Fields are named after their template variables. As a record every field
// is optional; an absent one is written as null.
struct EventContext {
    std::optional<std::int64_t> kills;
    std::optional<std::int64_t> deaths;
    std::optional<std::int64_t> assists;
    std::optional<std::int64_t> mvps;
    std::optional<double> kd;
    std::optional<std::int64_t> health;
    std::optional<std::int64_t> money;
    std::optional<std::int64_t> round;
    std::optional<std::int64_t> scoreSelf;
    std::optional<std::int64_t> scoreEnemy;
    std::optional<std::string> map;
    std::optional<std::string> mode;
    std::optional<std::string> side;
    std::optional<std::string> streamer;
    std::optional<std::string> weapon;
    std::optional<std::int64_t> enemyAvgRank;
    std::optional<std::int64_t> enemyFaceitElo;
    std::optional<double> hsPct;
    std::optional<double> adr;
    std::optional<std::int64_t> rating;
    std::optional<std::int64_t> sessionWins;
    std::optional<std::int64_t> sessionLosses;
    std::optional<std::int64_t> winStreak;
    std::optional<std::int64_t> rankChange;
    std::optional<std::string> situation;
    std::optional<std::string> result;
    std::optional<std::string> score;
    std::optional<std::string> sessionForm;
    std::optional<std::string> clipUrl;

    bool operator==(const EventContext&) const = default;
};
constexpr auto json_record(const EventContext*) {
    using R = EventContext;
    return qivo::record("EventContext", qivo::field("kills", &R::kills), qivo::field("deaths", &R::deaths), qivo::field("assists", &R::assists), qivo::field("mvps", &R::mvps), qivo::field("kd", &R::kd), qivo::field("health", &R::health), qivo::field("money", &R::money), qivo::field("round", &R::round), qivo::field("scoreSelf", &R::scoreSelf), qivo::field("scoreEnemy", &R::scoreEnemy), qivo::field("map", &R::map), qivo::field("mode", &R::mode), qivo::field("side", &R::side), qivo::field("streamer", &R::streamer), qivo::field("weapon", &R::weapon), qivo::field("enemyAvgRank", &R::enemyAvgRank), qivo::field("enemyFaceitElo", &R::enemyFaceitElo), qivo::field("hsPct", &R::hsPct), qivo::field("adr", &R::adr), qivo::field("rating", &R::rating), qivo::field("sessionWins", &R::sessionWins), qivo::field("sessionLosses", &R::sessionLosses), qivo::field("winStreak", &R::winStreak), qivo::field("rankChange", &R::rankChange), qivo::field("situation", &R::situation), qivo::field("result", &R::result), qivo::field("score", &R::score), qivo::field("sessionForm", &R::sessionForm), qivo::field("clipUrl", &R::clipUrl));
}

// The game's values from the merged state, then what the event context
// hooks add (the enemy averages from the roster). Never fails; what the
// state lacks stays absent. Takes no lock of the game link's shared state.
EventContext build_event_context(app::App& app, const nlohmann::json& state);
// The context of a copy of the latest game state (taken under the game
// link's lock, released at once); every value absent without a game link.
EventContext current_event_context(app::App& app);

// The display name of a weapon as the game names it ("weapon_m4a1" gives
// "M4A4"): the "weapon_" prefix is dropped, the rest looked up in the table
// of 42 weapons, and a name not in it shown with "_" as spaces.
std::string weapon_display_name(std::string_view game_name);

// What a template shows for the variable `name`: decimals for integers, two
// decimals for kd, one for hsPct and adr, "$" before money, a "+" before a
// rankChange of 0 or more, texts as they are. None for an absent value or a
// name that is not one of the 29.
std::optional<std::string> event_context_text(const EventContext& context, std::string_view name);

}  // namespace qivo::game
