#pragma once
// Records read out of Leetify's two profile replies: the elements of the
// public reply's lists, and the typed records of the older reply with the
// conversion of one older game into the same recent-match record.
//
// Element readers never fail: an element that does not qualify gives nothing
// and the caller's list goes on. The older reply is read strictly: a value of
// the wrong type anywhere, or a field given twice, fails the whole reply.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_record.hpp"
#include "scout/leetify_stats.hpp"

namespace qivo::scout {

// One element of "ranks"."competitive": needs the text "map_name" and the
// integer "rank".
std::optional<LeetifyMapRank> read_leetify_map_rank(JsonView element);
// One element of "recent_matches": needs the text "outcome"; the figures are
// taken when they have the right kind, else absent.
std::optional<LeetifyRecentMatch> read_leetify_recent_match(JsonView element);
// One element of "recent_teammates": needs the text "steam64_id";
// "recent_matches_count" when it is a signed 64-bit integer, else 0.
std::optional<LeetifyTeammate> read_leetify_teammate(JsonView element);

// The list under `key` of `object`, each element read by `read`, bad
// elements left out; a missing key or a value that is not an array gives an
// empty list.
template <class T>
std::vector<T> read_leetify_list(JsonView object, std::string_view key,
                                 std::optional<T> (*read)(JsonView element)) {
    std::vector<T> out;
    if (!object.is_object()) return out;
    auto list = object.find(key);
    if (!list || !list->is_array()) return out;
    const std::size_t n = list->size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (auto item = read(list->element(i))) out.push_back(std::move(*item));
    return out;
}

// "a-b" when the value is an array whose first two elements are integers
// that fit a signed 64-bit value; further elements are ignored. Anything
// else (no value, not an array, one element, a fraction, a text) gives none.
std::optional<std::string> leetify_score_text(std::optional<JsonView> value);

// Loose readers of one reply value: the value when it has the kind asked for
// (any number for `number_of`, an integer that fits for `integer_of`), else none.
std::optional<std::string> text_of(std::optional<JsonView> v);
std::optional<std::int64_t> integer_of(std::optional<JsonView> v);
std::optional<double> number_of(std::optional<JsonView> v);

// Older reply: the player's recent ratings.
struct IRatings {
    std::optional<double> leetify;
    std::optional<double> aim;
    std::optional<double> utility;
    std::optional<double> positioning;
    std::optional<double> opening;
    std::optional<double> clutch;
    std::optional<double> ct_leetify;
    std::optional<double> t_leetify;
};
constexpr auto json_record(const IRatings*) {
    using R = IRatings;
    return qivo::record("IRatings", qivo::field("leetify", &R::leetify), qivo::field("aim", &R::aim),
                        qivo::field("utility", &R::utility), qivo::field("positioning", &R::positioning),
                        qivo::field("opening", &R::opening), qivo::field("clutch", &R::clutch),
                        qivo::field("ctLeetify", &R::ct_leetify), qivo::field("tLeetify", &R::t_leetify));
}

// Older reply: one game.
struct IGame {
    std::optional<bool> is_cs2;
    std::optional<std::string> map_name;
    std::optional<std::string> match_result;
    std::optional<std::int64_t> rank_type;
    std::optional<std::int64_t> skill_level;
    // Any shape; only read through leetify_score_text.
    std::optional<json> scores;
    std::optional<std::string> game_finished_at;
    std::optional<std::int64_t> kills;
    std::optional<std::int64_t> deaths;
    std::optional<double> preaim;
    std::optional<double> reaction_time;
    // SteamID64 -> the team's rating total; empty when the key is missing.
    std::map<std::string, std::optional<double>> own_team_total_leetify_ratings;
};
constexpr auto json_record(const IGame*) {
    using R = IGame;
    return qivo::record("IGame", qivo::field("isCs2", &R::is_cs2), qivo::field("mapName", &R::map_name),
                        qivo::field("matchResult", &R::match_result), qivo::field("rankType", &R::rank_type),
                        qivo::field("skillLevel", &R::skill_level), qivo::field("scores", &R::scores),
                        qivo::field("gameFinishedAt", &R::game_finished_at), qivo::field("kills", &R::kills),
                        qivo::field("deaths", &R::deaths), qivo::field("preaim", &R::preaim),
                        qivo::field("reactionTime", &R::reaction_time),
                        qivo::field("ownTeamTotalLeetifyRatings", &R::own_team_total_leetify_ratings));
}

// Older reply: the whole profile.
struct IProfile {
    std::optional<IRatings> recent_game_ratings;
    std::optional<std::vector<IGame>> games;
    std::optional<bool> is_sensitive_data_visible;
};
constexpr auto json_record(const IProfile*) {
    using R = IProfile;
    return qivo::record("IProfile", qivo::field("recentGameRatings", &R::recent_game_ratings),
                        qivo::field("games", &R::games),
                        qivo::field("isSensitiveDataVisible", &R::is_sensitive_data_visible));
}

// Reads the older reply's text (object or array form at every level; unknown
// keys skipped; a repeated field fails with "duplicate field `<key>`").
Result<IProfile> read_leetify_legacy_profile(std::string_view text);

// One older game as a recent match of the looked-up player; nothing when
// the game has no result.
std::optional<LeetifyRecentMatch> leetify_game_to_recent_match(const IGame& game, std::string_view steam_id64);

}  // namespace qivo::scout
