#pragma once
// Enriching roster candidates with what Steam, Leetify, FACEIT and the
// encounters store know of each player.
//
// Everything found is kept in the roster state's two caches, so a player is
// looked up once: the Steam Web API part (bans, summary, statistics, level,
// owned games) when the player is first seen, the Leetify and FACEIT
// profiles until each look-up has settled, the friend list with every
// profile round, and the encounters once per roster session.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "scout/coplay_records.hpp"
#include "scout/faceit.hpp"
#include "scout/leetify_lookup.hpp"
#include "scout/roster_rules.hpp"
#include "scout/roster_state.hpp"
#include "steam/steam_api.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

// Profile workers running at once; each group is joined before the next.
inline constexpr std::size_t kProfileWorkerGroup = 4;
// Failed Leetify or FACEIT look-ups after which a player is given up.
inline constexpr std::uint8_t kLookupGiveUp = 6;

// The weapon kill statistics and their display names. Order matters: of
// equal kill counts the later row wins.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kWeaponTable{{
    {"total_kills_ak47", "AK-47"},
    {"total_kills_m4a1", "M4A4"},
    {"total_kills_m4a1_silencer", "M4A1-S"},
    {"total_kills_awp", "AWP"},
    {"total_kills_deagle", "Desert Eagle"},
    {"total_kills_glock", "Glock-18"},
    {"total_kills_hkp2000", "P2000"},
    {"total_kills_usp_silencer", "USP-S"},
    {"total_kills_p250", "P250"},
    {"total_kills_fiveseven", "Five-SeveN"},
    {"total_kills_tec9", "Tec-9"},
    {"total_kills_cz75a", "CZ75-Auto"},
    {"total_kills_elite", "Dual Berettas"},
    {"total_kills_revolver", "R8 Revolver"},
    {"total_kills_galilar", "Galil AR"},
    {"total_kills_famas", "FAMAS"},
    {"total_kills_ssg08", "SSG 08"},
    {"total_kills_aug", "AUG"},
    {"total_kills_sg556", "SG 553"},
    {"total_kills_scar20", "SCAR-20"},
    {"total_kills_g3sg1", "G3SG1"},
    {"total_kills_mac10", "MAC-10"},
    {"total_kills_mp9", "MP9"},
    {"total_kills_mp7", "MP7"},
    {"total_kills_mp5sd", "MP5-SD"},
    {"total_kills_ump45", "UMP-45"},
    {"total_kills_p90", "P90"},
    {"total_kills_bizon", "PP-Bizon"},
    {"total_kills_nova", "Nova"},
    {"total_kills_xm1014", "XM1014"},
    {"total_kills_mag7", "MAG-7"},
    {"total_kills_sawedoff", "Sawed-Off"},
    {"total_kills_m249", "M249"},
    {"total_kills_negev", "Negev"},
    {"total_kills_knife", "Knife"},
    {"total_kills_taser", "Zeus x27"},
}};

// The look-ups one profile worker makes for a player.
using ProfileWork = LookupJob;

// What one profile worker brings back. An empty Leetify or FACEIT outcome
// means the look-up was not asked for.
struct ProfileResult {
    std::string steam_id64;
    std::optional<LeetifyLookup> leetify;
    std::optional<FaceitLookup> faceit;
    std::optional<steam::FriendList> friends;
};

// One roster player per candidate, in candidate order. Looks each player up
// once (the caches of the roster state keep what was found); with an empty
// Steam Web API key only the encounters store is asked. Blocks for the
// look-ups; never fails.
std::vector<RosterPlayer> roster_enrich(app::App& app, const std::vector<CoplayEntry>& candidates,
                                        const std::string& steam_api_key);

// One profile worker's look-ups (on a worker thread): Leetify and FACEIT
// when asked for, the Steam friend list always.
ProfileResult enrich_player_profile(app::App& app, const ProfileWork& work, std::string_view steam_api_key);

// What the records need to say where each look-up stands: whether the
// Steam Web API key was given, and the players the Steam look-up missed.
struct LookupContext {
    bool steam_key = true;
    const SteamMisses* steam_misses = nullptr;
};

// The records of the candidates from copies of the two caches.
std::vector<RosterPlayer> build_roster_players(const std::vector<CoplayEntry>& candidates,
                                               const ProfileCache& profiles, const EncounterCache& encounters,
                                               const LookupContext& context = {});

// Where a player's three look-ups stand: from the player's cache entry when
// the Steam look-up brought one, else from its miss, else all asking (not
// yet asked, or asking now).
RosterLookups roster_lookups(std::string_view steam_id64, const ProfileCacheEntry* entry, const SteamMiss* miss,
                             bool steam_key);

// The weapon with the most kills (the later of equal counts); nothing when
// no weapon has a kill.
std::optional<std::string> favourite_weapon(const steam::UserStats& stats);

// A fresh cache entry from one player's Steam Web API answers (bans and
// summary each possibly missing).
ProfileCacheEntry steam_profile_entry(const steam::PlayerBans* bans, const steam::PlayerSummary* summary,
                                      const std::optional<steam::UserStats>& stats, std::optional<std::int64_t> steam_level,
                                      const steam::OwnedGames& owned);

// Folds one worker's result into the player's cache entry: a profile is
// kept, a not-found settles the look-up, a failure counts and gives up
// after kLookupGiveUp with one scout-log line.
void apply_profile_result(ProfileCacheEntry& entry, ProfileResult&& result, const Clock& clock);

}  // namespace qivo::scout
