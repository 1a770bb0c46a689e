/*
 * Element readers take each field by way of `member` and a kind-checked reader, so a missing key,
 * a wrong kind and an element that is not an object all end as the same empty optional. They test
 * the fields they can't do without before building a record. The older reply goes another way: it
 * is read whole into typed records, and each game is then converted into the same recent-match
 * record that the public reader fills.
 */
#include "scout/leetify_records.hpp"

#include <cstdint>
#include <limits>

namespace qivo::scout {

namespace {

std::optional<JsonView> member(JsonView object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    return object.find(key);
}

// Zero and negative figures become absent; a NaN does too, since `NaN > 0` is false.
std::optional<double> positive(std::optional<double> v) {
    if (v && *v > 0) return v;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> text_of(std::optional<JsonView> v) {
    if (!v || v->kind() != JsonKind::string) return std::nullopt;
    return std::string(v->as_string());
}

std::optional<std::int64_t> integer_of(std::optional<JsonView> v) {
    if (!v) return std::nullopt;
    switch (v->kind()) {
        case JsonKind::integer: return v->as_integer();
        case JsonKind::unsigned_integer:
            // Tested before the cast: 9223372036854775807 passes, while 9223372036854775808 gives
            // nothing instead of turning negative.
            if (v->as_unsigned() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(v->as_unsigned());
        default: return std::nullopt;
    }
}

std::optional<double> number_of(std::optional<JsonView> v) {
    if (!v) return std::nullopt;
    switch (v->kind()) {
        case JsonKind::integer:
        case JsonKind::unsigned_integer:
        case JsonKind::floating: return v->as_double();
        default: return std::nullopt;
    }
}


std::optional<LeetifyMapRank> read_leetify_map_rank(JsonView element) {
    auto map = text_of(member(element, "map_name"));
    auto rank = integer_of(member(element, "rank"));
    if (!map || !rank) return std::nullopt;
    // Filled by member order, so this line depends on the layout of `LeetifyMapRank`. The
    // element's wins are left empty.
    return LeetifyMapRank{std::move(*map), *rank, std::nullopt};
}

std::optional<LeetifyRecentMatch> read_leetify_recent_match(JsonView element) {
    auto outcome = text_of(member(element, "outcome"));
    if (!outcome) return std::nullopt;
    LeetifyRecentMatch m;
    m.outcome = std::move(*outcome);
    m.leetify_rating = number_of(member(element, "leetify_rating"));
    m.map_name = text_of(member(element, "map_name"));
    m.finished_at = text_of(member(element, "finished_at"));
    m.rank = integer_of(member(element, "rank"));
    m.rank_type = integer_of(member(element, "rank_type"));
    m.score = leetify_score_text(member(element, "score"));
    m.preaim = number_of(member(element, "preaim"));
    m.reaction_time_ms = number_of(member(element, "reaction_time_ms"));
    return m;
}

std::optional<LeetifyTeammate> read_leetify_teammate(JsonView element) {
    auto id = text_of(member(element, "steam64_id"));
    if (!id) return std::nullopt;
    return LeetifyTeammate{std::move(*id), integer_of(member(element, "recent_matches_count")).value_or(0)};
}

std::optional<std::string> leetify_score_text(std::optional<JsonView> value) {
    // The size test keeps `[13]` from reaching `element(1)`. `[13, 7, 2]` gives "13-7".
    if (!value || !value->is_array() || value->size() < 2) return std::nullopt;
    auto a = integer_of(value->element(0));
    auto b = integer_of(value->element(1));
    if (!a || !b) return std::nullopt;
    return std::to_string(*a) + "-" + std::to_string(*b);
}

Result<IProfile> read_leetify_legacy_profile(std::string_view text) { return read_json_text<IProfile>(text); }

std::optional<LeetifyRecentMatch> leetify_game_to_recent_match(const IGame& game, std::string_view steam_id64) {
    if (!game.match_result) return std::nullopt;
    LeetifyRecentMatch m;
    m.outcome = *game.match_result;
    // The entry found may itself be null, which leaves the rating empty just as an unlisted id
    // does.
    if (auto it = game.own_team_total_leetify_ratings.find(std::string(steam_id64));
        it != game.own_team_total_leetify_ratings.end())
        m.leetify_rating = it->second;
    m.map_name = game.map_name;
    m.finished_at = game.game_finished_at;
    // Type 11 with level 0 leaves the rank empty, and so does a missing type; `rank_type` is
    // copied either way.
    if (game.rank_type == 11 && game.skill_level && *game.skill_level > 0) m.rank = game.skill_level;
    m.rank_type = game.rank_type;
    if (game.scores) m.score = leetify_score_text(JsonView(*game.scores));
    // Unlike the public reader, which keeps a 0 as given.
    m.preaim = positive(game.preaim);
    m.reaction_time_ms = positive(game.reaction_time);
    return m;
}

}  // namespace qivo::scout
