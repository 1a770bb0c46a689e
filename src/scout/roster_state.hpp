#pragma once
// The match roster's shared state and records: the player record the front
// end, the live scout and the stream hub receive, the session fed by game
// state, the console listing and the scoreboard, and the two caches of the
// enrichment.
//
// Each part of `RosterState` has a lock of its own; no roster operation holds
// two of them at once (take one, copy or replace, release). `generation`
// moves on every session reset and every newly accepted console listing, so
// a merge that worked without locks can tell its result is stale.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json_record.hpp"
#include "game/console_log.hpp"
#include "scout/coplay_records.hpp"
#include "scout/faceit.hpp"
#include "scout/leetify_stats.hpp"

namespace qivo::scout {

// Where one of a player's look-ups stands, as the front end shows it.
// `state`: "not_asked" (`why`: "no_steam_id" for a player known by name
// only, "no_steam_key" without the user's Steam Web API key, "no_faceit_key"
// without a FACEIT key in this installation, "no_steam_profile" when the
// Steam look-up that the profile look-ups follow found nothing), "asking",
// "failed" (`error`: what the service or the connection answered, as the
// program's failure texts read), "not_found" or "found".
struct LookupState {
    std::string state = "asking";
    std::optional<std::string> why;
    std::optional<std::string> error;
    bool operator==(const LookupState&) const = default;
};
constexpr auto json_record(const LookupState*) {
    using R = LookupState;
    return qivo::record("LookupState", qivo::required("state", &R::state), qivo::field("why", &R::why),
                        qivo::field("error", &R::error));
}

// The three look-ups of a player.
struct RosterLookups {
    LookupState steam;
    LookupState leetify;
    LookupState faceit;
    bool operator==(const RosterLookups&) const = default;
};
constexpr auto json_record(const RosterLookups*) {
    using R = RosterLookups;
    return qivo::record("RosterLookups", qivo::required("steam", &R::steam), qivo::required("leetify", &R::leetify),
                        qivo::required("faceit", &R::faceit));
}

// One player of the roster. Every key is always written; an absent value is
// null, and so is a figure that is not finite.
struct RosterPlayer {
    // The SteamID64 in decimal, or "name:" + the listed name when none is known.
    std::string steam_id64;
    std::uint32_t account_id = 0;
    std::string persona;
    std::int64_t seconds_ago = 0;
    bool is_self = false;
    bool from_party = false;
    std::optional<std::string> avatar;
    std::optional<std::int64_t> account_created;
    bool profile_private = false;
    bool game_details_private = false;
    std::optional<std::string> country;
    bool vac_banned = false;
    std::uint32_t game_bans = 0;
    std::optional<std::int64_t> days_since_last_ban;
    std::optional<double> kd;
    std::optional<double> hours;
    std::optional<double> two_week_hours;
    std::optional<double> win_rate;
    std::optional<double> hs_pct;
    std::optional<std::int64_t> matches_played;
    bool enriched = false;
    // "CT" or "T".
    std::optional<std::string> side;
    bool is_friendly = false;
    bool side_confirmed = false;
    bool smurf = false;
    std::optional<double> account_age_years;
    std::optional<std::int64_t> cs_rating;
    bool cs_unranked = false;
    bool economy_ban = false;
    std::optional<std::int64_t> steam_level;
    std::optional<std::int64_t> game_count;
    std::optional<std::int64_t> mvps;
    std::optional<double> accuracy;
    std::optional<std::string> fav_weapon;
    std::string cs_friendcode;
    std::optional<LeetifyStats> leetify;
    std::optional<FaceitStats> faceit;
    std::optional<std::uint32_t> friends;
    std::uint32_t seen_before = 0;
    std::optional<std::int64_t> last_seen_with;
    std::optional<bool> last_was_enemy;
    std::optional<std::uint32_t> stack_group;
    std::optional<std::uint32_t> party_group;
    // Where the Steam, Leetify and FACEIT look-ups stand; the figures above
    // are absent both when a look-up found nothing and when it never ran.
    RosterLookups lookups;
    bool operator==(const RosterPlayer&) const = default;
};
constexpr auto json_record(const RosterPlayer*) {
    using R = RosterPlayer;
    return qivo::record(
        "RosterPlayer", qivo::required("steamId64", &R::steam_id64), qivo::required("accountId", &R::account_id),
        qivo::required("persona", &R::persona), qivo::required("secondsAgo", &R::seconds_ago),
        qivo::required("isSelf", &R::is_self), qivo::required("fromParty", &R::from_party),
        qivo::field("avatar", &R::avatar), qivo::field("accountCreated", &R::account_created),
        qivo::required("profilePrivate", &R::profile_private),
        qivo::required("gameDetailsPrivate", &R::game_details_private), qivo::field("country", &R::country),
        qivo::required("vacBanned", &R::vac_banned), qivo::required("gameBans", &R::game_bans),
        qivo::field("daysSinceLastBan", &R::days_since_last_ban), qivo::field("kd", &R::kd),
        qivo::field("hours", &R::hours), qivo::field("twoWeekHours", &R::two_week_hours),
        qivo::field("winRate", &R::win_rate), qivo::field("hsPct", &R::hs_pct),
        qivo::field("matchesPlayed", &R::matches_played), qivo::required("enriched", &R::enriched),
        qivo::field("side", &R::side), qivo::required("isFriendly", &R::is_friendly),
        qivo::required("sideConfirmed", &R::side_confirmed), qivo::required("smurf", &R::smurf),
        qivo::field("accountAgeYears", &R::account_age_years), qivo::field("csRating", &R::cs_rating),
        qivo::required("csUnranked", &R::cs_unranked), qivo::required("economyBan", &R::economy_ban),
        qivo::field("steamLevel", &R::steam_level), qivo::field("gameCount", &R::game_count),
        qivo::field("mvps", &R::mvps), qivo::field("accuracy", &R::accuracy),
        qivo::field("favWeapon", &R::fav_weapon), qivo::required("csFriendcode", &R::cs_friendcode),
        qivo::field("leetify", &R::leetify), qivo::field("faceit", &R::faceit), qivo::field("friends", &R::friends),
        qivo::required("seenBefore", &R::seen_before), qivo::field("lastSeenWith", &R::last_seen_with),
        qivo::field("lastWasEnemy", &R::last_was_enemy), qivo::field("stackGroup", &R::stack_group),
        qivo::field("partyGroup", &R::party_group), qivo::required("lookups", &R::lookups));
}

// The Steam account id of a SteamID64 text: the text read as an unsigned
// 64-bit decimal (one leading "+" allowed; anything else, an empty text or an
// overflow gives 0) and, from 76561197960265728 on, its low 32 bits; else 0.
std::uint32_t account_id_from_steam_id(std::string_view steam_id64);

// The roster as it leaves the program with "roster:updated".
struct RosterSnapshot {
    std::vector<RosterPlayer> players;
    bool has_api_key = false;
    std::int64_t fetched_at = 0;
    bool confirmed = false;
};
constexpr auto json_record(const RosterSnapshot*) {
    using R = RosterSnapshot;
    return qivo::record("RosterSnapshot", qivo::required("players", &R::players),
                        qivo::required("hasApiKey", &R::has_api_key), qivo::required("fetchedAt", &R::fetched_at),
                        qivo::required("confirmed", &R::confirmed));
}

// The roster as the live-roster command answers it (no time stamp).
struct RosterLiveSnapshot {
    std::vector<RosterPlayer> players;
    bool has_api_key = false;
    bool confirmed = false;
};
constexpr auto json_record(const RosterLiveSnapshot*) {
    using R = RosterLiveSnapshot;
    return qivo::record("RosterLiveSnapshot", qivo::required("players", &R::players),
                        qivo::required("hasApiKey", &R::has_api_key), qivo::required("confirmed", &R::confirmed));
}

// One accepted console status listing.
using StatusBlock = game::ConsoleStatus;

// The data of the roster session (one lock).
struct RosterSession {
    std::string map_name;
    std::optional<std::string> self_steam_id;
    // The user's name in the game's own posts; the listing's row of that
    // name is the user's.
    std::optional<std::string> self_name;
    // "CT" or "T".
    std::optional<std::string> own_side;
    std::optional<StatusBlock> status_block;
    // Sorted row names of the last candidate listing joined by U+0001.
    std::optional<std::string> status_signature;
    std::uint32_t status_repeat_count = 0;
    bool confirmed = false;
    std::set<std::string> gsi_teammates;
    std::unordered_map<std::string, std::string> gsi_name_ids;
    std::unordered_map<std::string, std::int64_t> ocr_ratings;
    std::unordered_set<std::string> ocr_unranked;
    // 5 for competitive and premier, 2 for wingman, else 0.
    std::uint32_t team_size = 0;
    std::int64_t round_total = 0;
    std::optional<std::set<std::string>> own_team;
    std::uint32_t ocr_resolved_attempts = 0;
    std::uint32_t ocr_unresolved_attempts = 0;
    bool team_mode = false;
    bool has_api_key = false;
};

// What a Leetify or FACEIT look-up left besides its data: the last
// failure's text, and whether it could not be asked for want of a key.
struct LookupNote {
    std::string error;
    bool no_key = false;
};

// A player the last Steam look-up did not bring: `error` holds why the
// service could not be asked; empty when it answered without the player.
struct SteamMiss {
    std::string error;
};

// One player's enrichment, kept across rebuilds of the roster.
struct ProfileCacheEntry {
    std::optional<std::int64_t> account_created;
    std::optional<std::int64_t> days_since_last_ban;
    std::optional<std::int64_t> steam_level;
    std::optional<std::int64_t> game_count;
    std::optional<double> kd;
    std::optional<double> hours;
    std::optional<double> two_week_hours;
    std::optional<double> win_rate;
    std::optional<double> hs_pct;
    std::optional<std::int64_t> matches_played;
    std::optional<std::int64_t> mvps;
    std::optional<double> accuracy;
    std::optional<LeetifyStats> leetify;
    std::optional<FaceitStats> faceit;
    std::optional<std::string> persona;
    std::optional<std::string> avatar;
    std::optional<std::string> country;
    std::optional<std::string> fav_weapon;
    std::optional<std::uint32_t> friends;
    // The player's Steam friends (SteamID64s), shared read-only.
    std::shared_ptr<const std::unordered_set<std::string>> friend_set;
    std::uint32_t game_bans = 0;
    bool profile_private = false;
    bool game_details_private = false;
    bool vac_banned = false;
    bool economy_ban = false;
    bool leetify_done = false;
    bool faceit_done = false;
    // Saturating at 255.
    std::uint8_t leetify_failures = 0;
    std::uint8_t faceit_failures = 0;
    LookupNote leetify_note;
    LookupNote faceit_note;
};

// How often and when the user met a player before.
struct EncounterInfo {
    std::uint32_t seen_before = 0;
    std::optional<std::int64_t> last_seen_with;
    std::optional<bool> last_was_enemy;
};

using ProfileCache = std::unordered_map<std::string, ProfileCacheEntry>;
using EncounterCache = std::unordered_map<std::string, EncounterInfo>;
using SteamMisses = std::unordered_map<std::string, SteamMiss>;

// The match roster: empty at start (no players, no co-play entries, no session).
struct RosterState {
    std::mutex published_mu;
    std::vector<RosterPlayer> published_players;

    std::mutex merged_mu;
    std::vector<RosterPlayer> merged_players;

    std::mutex coplay_entries_mu;
    std::vector<CoplayEntry> coplay_entries;

    std::mutex coplay_friends_mu;
    std::vector<CoplayFriend> coplay_friends;

    std::mutex session_mu;
    RosterSession session;

    std::mutex profile_cache_mu;
    ProfileCache profile_cache;
    // Under the same lock: the players the Steam look-up has not brought.
    SteamMisses steam_misses;

    std::mutex encounter_cache_mu;
    EncounterCache encounter_cache;

    std::atomic<std::uint64_t> generation{0};
};

// Forgets the scoreboard readings, their attempt counts and the listing's
// confirmation (the accepted listing itself stays).
void clear_scoreboard_readings(RosterSession& s);
// Forgets all the session learnt of the current match: the above, the
// accepted listing, the user's team and the game-state teammates. Who the
// user is and what is played stay.
void clear_match_data(RosterSession& s);

// "T" gives "CT" and "CT" gives "T"; any other text (case counts) or none
// gives none.
std::optional<std::string> opposite_side(const std::optional<std::string>& side);

// A copy of one part of the state, taken under that part's lock alone.
template <class T>
T copy_locked(std::mutex& mu, const T& part) {
    std::lock_guard lock(mu);
    return part;
}

}  // namespace qivo::scout
