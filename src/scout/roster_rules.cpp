/*
 * Applies the roster's rules to one player at a time and takes no locks; callers keep the data
 * behind the inputs valid during the call. A cache entry decides which look-ups are left, while
 * publish_player works out the published fields and the rank by which the trim chooses.
 * derive_published_player fills its inputs from the session's context and leaves the rest unset. A
 * null collection reads as an empty one, except for the team set: null means that no team is
 * known, whereas an empty set puts nobody in the team.
 */
#include "scout/roster_rules.hpp"

#include <algorithm>

namespace qivo::scout {

namespace {

template <class Set>
bool holds(const Set* set, const std::string& key) {
    return set != nullptr && set->contains(key);
}

std::optional<std::string> sighted_side(const PublishInputs& in, const std::string& id) {
    if (in.side_sightings == nullptr) return std::nullopt;
    auto it = in.side_sightings->find(id);
    if (it == in.side_sightings->end()) return std::nullopt;
    // The majority decides: 3 to 1 gives CT, while a tie such as 2 to 2 gives no side.
    const auto [ct, t] = it->second;
    if (ct > t) return std::string("CT");
    if (t > ct) return std::string("T");
    return std::nullopt;
}

}  // namespace

std::optional<LookupJob> lookup_job_for(std::string_view steam_id64, const ProfileCache& cache) {
    auto it = cache.find(std::string(steam_id64));
    if (it == cache.end()) return std::nullopt;
    const ProfileCacheEntry& e = it->second;
    // With one look-up settled, the job asks for the other alone.
    if (e.leetify_done && e.faceit_done) return std::nullopt;
    return LookupJob{std::string(steam_id64), !e.leetify_done, !e.faceit_done};
}

std::optional<LookupJob> lookup_job_for(const RosterPlayer& player, const ProfileCache& cache) {
    return lookup_job_for(player.steam_id64, cache);
}

std::optional<PublishedPlayer> publish_player(const RosterPlayer& player, const PublishInputs& in) {
    const std::string& id = player.steam_id64;
    const bool teammate = holds(in.gsi_teammates, id);
    const bool in_confirmed_set = holds(in.confirmed_set, id);
    const bool in_confirmed_map = holds(in.confirmed_map, id);

    // Age drops a player only when nothing else vouches for him. With a cutoff of 600, one last
    // seen 601 seconds ago goes and one seen 600 seconds ago stays.
    if (!player.is_self && !player.from_party && !teammate && !in_confirmed_set && !in_confirmed_map && in.cutoff &&
        player.seconds_ago > *in.cutoff)
        return std::nullopt;

    PublishedPlayer out{player, 0};
    RosterPlayer& p = out.player;

    p.account_age_years.reset();
    if (player.account_created && *player.account_created > 0) {
        double years = 0.0;
        if (in.now) {
            const std::int64_t diff = secs_since(*player.account_created, *in.now);
            if (diff > 0) years = static_cast<double>(diff) / kSecondsPerYear;
        }
        p.account_age_years = years;
    }
    // An unknown creation time leaves the age empty and the flag off. An account 15,778,800
    // seconds old is 0.5 years old and sets it.
    p.smurf = p.account_age_years && *p.account_age_years < 1.0;

    p.cs_rating.reset();
    if (in.ocr_ratings != nullptr)
        if (auto it = in.ocr_ratings->find(id); it != in.ocr_ratings->end()) p.cs_rating = it->second;
    p.cs_unranked = holds(in.ocr_unranked, id);

    const bool friendly = player.is_self || player.from_party || teammate;
    const bool in_team = holds(in.team_set, id);
    const bool own_known = in.own_side.has_value();
    p.side.reset();
    p.side_confirmed = false;
    p.is_friendly = friendly || (in.team_set != nullptr && in_team);
    // The sources of a side are tried in order: team set, known friendliness, a complete team,
    // then sightings. Outside team mode the side stays empty, though the friendly flag above is
    // still worked out.
    if (in.team_mode) {
        if (in.team_set != nullptr) {
            p.side = in_team ? in.own_side : in.enemy_side;
            p.side_confirmed = own_known;
        } else if (friendly) {
            p.side = in.own_side;
            p.side_confirmed = own_known;
        } else if (in.teammates_complete && own_known) {
            // With all teammates known, whoever was not found friendly must be an opponent.
            p.side = in.enemy_side;
            p.side_confirmed = true;
        } else if (auto seen = sighted_side(in, id); seen && own_known && *seen != *in.own_side) {
            // Sightings can only place a player on the other side; a majority on the user's own
            // side leaves his side empty.
            p.side = std::move(seen);
            p.side_confirmed = true;
        }
    }

    // The buckets lie at least 1,000,000 apart and the age takes off at most 99,999, so recency
    // orders players within a bucket but never lifts one into the next. A teammate seen 120
    // seconds ago ranks 7,999,880, still above the 7,000,000 of a player who is only in the
    // confirmed map.
    std::int64_t bucket = 1'000'000;
    if (player.is_self)
        bucket = 10'000'000;
    else if (player.from_party)
        bucket = 9'000'000;
    else if (teammate)
        bucket = 8'000'000;
    else if (in_confirmed_map)
        bucket = 7'000'000;
    else if (in_confirmed_set)
        bucket = 6'000'000;
    out.keep_rank = bucket - std::min<std::int64_t>(std::max<std::int64_t>(player.seconds_ago, 0), 99'999);
    return out;
}

PublishedPlayer derive_published_player(const RosterPlayer& player, const PublishContext& ctx) {
    PublishInputs in;
    in.gsi_teammates = ctx.gsi_teammates;
    in.ocr_ratings = ctx.ocr_ratings;
    in.ocr_unranked = ctx.ocr_unranked;
    in.team_mode = ctx.team_mode;
    in.team_set = ctx.trusted_own_team;
    in.own_side = ctx.own_side;
    in.enemy_side = ctx.enemy_side;
    in.teammates_complete = ctx.teammates_complete;
    in.now = ctx.now;
    // Without a cutoff nobody is dropped.
    return std::move(*publish_player(player, in));
}

}  // namespace qivo::scout
