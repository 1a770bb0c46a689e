#pragma once
// The rules the roster applies to each player: which SteamID64s are new for
// an enrichment step, which look-ups a player still needs, and whether and
// how a player is published (account age, scoreboard rating, side, friendly
// flag) with the key that ranks players when the roster must choose.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "scout/roster_state.hpp"

namespace qivo::scout {

// True when the text is not empty and all ASCII digits: the only ids the
// roster looks up anywhere.
inline bool is_lookup_steam_id(std::string_view steam_id64) {
    if (steam_id64.empty()) return false;
    for (char c : steam_id64)
        if (c < '0' || c > '9') return false;
    return true;
}

// True when the text is a look-up id (above) not in `known`.
template <class Set>
bool is_new_steam_id(std::string_view steam_id64, const Set& known) {
    return is_lookup_steam_id(steam_id64) && !known.contains(std::string(steam_id64));
}

// The look-ups one player still needs (the enrichment adds the API key).
struct LookupJob {
    std::string steam_id64;
    bool fetch_leetify = false;
    bool fetch_faceit = false;
    bool operator==(const LookupJob&) const = default;
};

// Nothing when the player has no cache entry (no Steam summary arrived) or
// both look-ups are settled.
std::optional<LookupJob> lookup_job_for(std::string_view steam_id64, const ProfileCache& cache);
std::optional<LookupJob> lookup_job_for(const RosterPlayer& player, const ProfileCache& cache);

// CT then T sightings of one player.
using SideSightings = std::pair<std::uint32_t, std::uint32_t>;

// What one publish pass knows besides the player.
struct PublishInputs {
    // From the roster session.
    const std::set<std::string>* gsi_teammates = nullptr;
    const std::unordered_map<std::string, SideSightings>* side_sightings = nullptr;
    const std::unordered_map<std::string, std::int64_t>* ocr_ratings = nullptr;
    const std::unordered_set<std::string>* ocr_unranked = nullptr;
    const std::unordered_set<std::string>* confirmed_set = nullptr;
    // Only membership of its keys counts.
    const std::unordered_map<std::string, std::int64_t>* confirmed_map = nullptr;
    bool team_mode = false;
    // Given by the publisher for the whole pass.
    std::optional<std::int64_t> cutoff;
    const std::set<std::string>* team_set = nullptr;
    std::optional<std::string> own_side;
    std::optional<std::string> enemy_side;
    bool teammates_complete = false;
    // Unix seconds, for the account age; none when the clock cannot be read.
    std::optional<std::int64_t> now;
};

// A published copy and the key that ranks it (never published).
struct PublishedPlayer {
    RosterPlayer player;
    std::int64_t keep_rank = 0;
};

// Seconds in the account-age year.
inline constexpr double kSecondsPerYear = 31'557'600.0;

// Nothing when the player is dropped; otherwise a copy with accountAgeYears,
// smurf, csRating, csUnranked, side, isFriendly and sideConfirmed worked out
// and its ranking key.
std::optional<PublishedPlayer> publish_player(const RosterPlayer& player, const PublishInputs& in);

// What the roster publish knows of its session for the per-player step.
struct PublishContext {
    const std::set<std::string>* gsi_teammates = nullptr;
    const std::unordered_map<std::string, std::int64_t>* ocr_ratings = nullptr;
    const std::unordered_set<std::string>* ocr_unranked = nullptr;
    bool team_mode = false;
    std::optional<std::string> own_side;
    std::optional<std::string> enemy_side;
    // The session's own team when the publish trusts it.
    const std::set<std::string>* trusted_own_team = nullptr;
    // At least 4 game-state teammates are known.
    bool teammates_complete = false;
    std::optional<std::int64_t> now;
};

// The roster publish's per-player step: publish_player with no cutoff, no
// side sightings, empty confirmed collections and the trusted own team as
// the team set. Never drops a player.
PublishedPlayer derive_published_player(const RosterPlayer& player, const PublishContext& ctx);

}  // namespace qivo::scout
