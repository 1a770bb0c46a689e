/*
 * Plain value types for one player's profile, each paired with a `json_record` overload that ties
 * its members to camelCase JSON keys. `LeetifyStats` is the root and owns its lists by value, so
 * copying or moving it takes the whole profile along. An empty optional means that the figure is
 * unknown, which is different from a known 0. The defaulted comparisons go member by member, so
 * two profiles are equal only when every figure and every list element match.
 */
#pragma once
// A player's profile at Leetify as the roster keeps it and the front end
// receives it: single figures (null when absent) and four lists. Values are
// kept as the service gave them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "stats/premier_seasons.hpp"

namespace qivo::scout {

// Competitive rank on one map.
struct LeetifyMapRank {
    std::string map_name;
    // 0 when the older profile saw no positive skill level.
    std::int64_t rank = 0;
    // Left empty by the reader of public list elements; the older reply's per-map wins are merged
    // in separately.
    std::optional<std::int64_t> wins;
    // A defaulted comparison leaves the type an aggregate, which `read_leetify_map_rank` needs to
    // fill it in the order name, rank, wins.
    bool operator==(const LeetifyMapRank&) const = default;
};
// The pointer is unnamed and never read: its type alone selects the overload.
constexpr auto json_record(const LeetifyMapRank*) {
    using R = LeetifyMapRank;
    // The required keys are the two values without which the element reader builds no record;
    // `wins` may be absent.
    return qivo::record("LeetifyMapRank", qivo::required("mapName", &R::map_name), qivo::required("rank", &R::rank),
                        qivo::field("wins", &R::wins));
}

// One recent match.
struct LeetifyRecentMatch {
    // The one value a match can't be without: a public element or an older game that lacks it
    // gives no record.
    std::string outcome;
    // For an older game this is the looked-up player's own entry in the team's rating map.
    std::optional<double> leetify_rating;
    std::optional<std::string> map_name;
    // Kept as the text received, neither parsed nor checked, so a caller that needs a time must
    // handle text that isn't one.
    std::optional<std::string> finished_at;
    // Can be empty beside a filled `rank_type`: an older game gives a rank only for type 11 with a
    // positive skill level.
    std::optional<std::int64_t> rank;
    std::optional<std::int64_t> rank_type;
    // Two integers joined by "-".
    std::optional<std::string> score;
    // A 0 here or in the reaction time can come from a public element, but not from an older game,
    // where figures that aren't positive are dropped.
    std::optional<double> preaim;
    std::optional<double> reaction_time_ms;
    bool operator==(const LeetifyRecentMatch&) const = default;
};
constexpr auto json_record(const LeetifyRecentMatch*) {
    using R = LeetifyRecentMatch;
    return qivo::record("LeetifyRecentMatch", qivo::required("outcome", &R::outcome),
                        qivo::field("leetifyRating", &R::leetify_rating), qivo::field("mapName", &R::map_name),
                        qivo::field("finishedAt", &R::finished_at), qivo::field("rank", &R::rank),
                        qivo::field("rankType", &R::rank_type), qivo::field("score", &R::score),
                        qivo::field("preaim", &R::preaim), qivo::field("reactionTimeMs", &R::reaction_time_ms));
}

// A player met in this player's recent matches.
struct LeetifyTeammate {
    // Held as text: a SteamID64 has 17 digits and lies above 2^53, so a JSON reader that stores
    // numbers as doubles could round it to another player's id.
    std::string steam_id64;
    // 0 also stands for a count that was missing or not an integer, so it doesn't prove that no
    // match was shared.
    std::int64_t matches = 0;
    bool operator==(const LeetifyTeammate&) const = default;
};
constexpr auto json_record(const LeetifyTeammate*) {
    using R = LeetifyTeammate;
    // `matches` can be required because it has a default and is no optional, so there is a value
    // to write even when the service gave no count.
    return qivo::record("LeetifyTeammate", qivo::required("steamId64", &R::steam_id64),
                        qivo::required("matches", &R::matches));
}

struct LeetifyStats {
    std::optional<double> leetify_rating;
    std::optional<double> aim;
    std::optional<double> utility;
    std::optional<double> positioning;
    std::optional<double> opening;
    std::optional<double> clutch;
    std::optional<double> reaction_time_ms;
    std::optional<double> preaim;
    std::optional<double> he_dmg;
    std::optional<double> winrate;
    std::optional<std::int64_t> total_matches;
    std::optional<double> kd;
    std::optional<std::int64_t> premier;
    std::optional<std::int64_t> premier_peak;
    std::optional<std::int64_t> wingman;
    std::optional<std::int64_t> faceit_elo;
    std::optional<std::int64_t> faceit_level;
    std::optional<std::int64_t> renown;
    std::optional<double> ct_rating;
    std::optional<double> t_rating;
    std::optional<std::string> first_match_date;
    std::optional<double> accuracy_head;
    std::optional<double> spray_accuracy;
    std::optional<double> counter_strafing_good_shots_ratio;
    std::optional<double> ct_opening_duel_success_percentage;
    std::optional<double> t_opening_duel_success_percentage;
    std::optional<double> trade_kills_success_percentage;
    std::optional<double> traded_deaths_success_percentage;
    std::optional<double> utility_on_death_avg;
    std::optional<double> flashbang_leading_to_kill;
    std::optional<double> flashbang_hit_foe_per_flashbang;
    std::optional<double> accuracy_enemy_spotted;
    // May be shorter than the service's list, since elements without a map name or an integer rank
    // are left out.
    std::vector<LeetifyMapRank> competitive;
    std::vector<stats::SeasonStat> seasons;
    std::vector<LeetifyRecentMatch> recent;
    std::vector<LeetifyTeammate> recent_teammates;
    std::optional<std::string> privacy_mode;
    // Order counts in the lists: the same matches in another sequence make the profiles unequal.
    bool operator==(const LeetifyStats&) const = default;
};
constexpr auto json_record(const LeetifyStats*) {
    using R = LeetifyStats;
    // A new member needs its own entry here. Without one it would still take part in `==` but have
    // no JSON key, so a profile read back from JSON could differ from the one written.
    return qivo::record(
        "LeetifyStats", qivo::field("leetifyRating", &R::leetify_rating), qivo::field("aim", &R::aim),
        qivo::field("utility", &R::utility), qivo::field("positioning", &R::positioning),
        qivo::field("opening", &R::opening), qivo::field("clutch", &R::clutch),
        qivo::field("reactionTimeMs", &R::reaction_time_ms), qivo::field("preaim", &R::preaim),
        qivo::field("heDmg", &R::he_dmg), qivo::field("winrate", &R::winrate),
        qivo::field("totalMatches", &R::total_matches), qivo::field("kd", &R::kd),
        qivo::field("premier", &R::premier), qivo::field("premierPeak", &R::premier_peak),
        qivo::field("wingman", &R::wingman), qivo::field("faceitElo", &R::faceit_elo),
        qivo::field("faceitLevel", &R::faceit_level), qivo::field("renown", &R::renown),
        qivo::field("ctRating", &R::ct_rating), qivo::field("tRating", &R::t_rating),
        qivo::field("firstMatchDate", &R::first_match_date), qivo::field("accuracyHead", &R::accuracy_head),
        qivo::field("sprayAccuracy", &R::spray_accuracy),
        qivo::field("counterStrafingGoodShotsRatio", &R::counter_strafing_good_shots_ratio),
        qivo::field("ctOpeningDuelSuccessPercentage", &R::ct_opening_duel_success_percentage),
        qivo::field("tOpeningDuelSuccessPercentage", &R::t_opening_duel_success_percentage),
        qivo::field("tradeKillsSuccessPercentage", &R::trade_kills_success_percentage),
        qivo::field("tradedDeathsSuccessPercentage", &R::traded_deaths_success_percentage),
        qivo::field("utilityOnDeathAvg", &R::utility_on_death_avg),
        qivo::field("flashbangLeadingToKill", &R::flashbang_leading_to_kill),
        qivo::field("flashbangHitFoePerFlashbang", &R::flashbang_hit_foe_per_flashbang),
        qivo::field("accuracyEnemySpotted", &R::accuracy_enemy_spotted), qivo::field("competitive", &R::competitive),
        qivo::field("seasons", &R::seasons), qivo::field("recent", &R::recent),
        qivo::field("recentTeammates", &R::recent_teammates), qivo::field("privacyMode", &R::privacy_mode));
}

}  // namespace qivo::scout
