#pragma once
// The Steam Web API look-ups of player scouting, the match sync and the
// statistics: bans, profile summaries, friends, game statistics, Steam level
// and owned games. Each is one blocking GET through the proxy-aware client
// with the user's own Web API key; every failure gives an empty or absent
// result, and nothing is logged (the request URL holds the key).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qivo::app {
class App;
}

namespace qivo::steam {

inline constexpr std::string_view kSteamApiDefaultBase = "https://api.steampowered.com";
// The decoded body of one answer is read up to this size.
inline constexpr std::size_t kSteamApiMaxBody = 10 * 1024 * 1024;
inline constexpr std::chrono::seconds kSteamApiTimeout{8};
inline constexpr std::chrono::seconds kFriendListTimeout{4};
// Ids per GetPlayerSummaries request.
inline constexpr std::size_t kSummariesPerRequest = 100;

// The base of every request (scheme and host, no trailing "/"). A setting
// with its built-in default, so tests point it at a local server.
std::string steam_api_base();
void set_steam_api_base(std::string base);

struct PlayerBans {
    bool vac_banned = false;
    std::uint32_t game_bans = 0;
    bool economy_ban = false;
    // Only read for a player with a VAC ban or a game ban.
    std::optional<std::int64_t> days_since_last_ban;
    bool operator==(const PlayerBans&) const = default;
};

struct PlayerSummary {
    std::optional<std::int64_t> account_created;
    std::optional<std::string> persona;
    std::optional<std::string> avatar;
    std::optional<std::string> country;
    // False only for a profile whose visibility is the integer 3 (public).
    bool profile_private = true;
    bool operator==(const PlayerSummary&) const = default;
};

struct SummaryBrief {
    std::optional<std::string> avatar;
    std::optional<std::string> persona;
    bool operator==(const SummaryBrief&) const = default;
};

struct FriendList {
    std::uint32_t count = 0;
    // Shared read-only once built (the roster's profile cache keeps it).
    std::shared_ptr<const std::unordered_set<std::string>> steam_ids;
};

struct OwnedGames {
    std::optional<std::int64_t> game_count;
    std::optional<std::int64_t> playtime_forever;
    std::optional<std::int64_t> playtime_two_weeks;
    bool operator==(const OwnedGames&) const = default;
};

using UserStats = std::map<std::string, std::int64_t>;

// One GET of `url` (8 s for the whole request, body up to 10 MiB) parsed as
// JSON; nothing on a transport error, a status of 400 or above, an over-long
// body or a body that is not JSON.
std::optional<nlohmann::json> steam_get_json(const std::string& url);

// The stat map of a GetUserStatsForGame `stats` array: each element with a
// text `name` and an integer `value` that fits 64 bits (a fractional value
// is passed over); of a repeated name the later element counts.
UserStats read_user_stats(const nlohmann::json& stats);

// `steam_ids` is a list of SteamID64s joined by ",". When the request fails
// and `failure` is given, it receives why (the key never in it); it is left
// alone when the service answered.
std::map<std::string, PlayerBans> fetch_player_bans(std::string_view key, std::string_view steam_ids,
                                                    std::string* failure = nullptr);
// At most 100 ids joined by ","; `failure` as above.
std::map<std::string, PlayerSummary> fetch_player_summaries_chunk(std::string_view key, std::string_view steam_ids,
                                                                  std::string* failure = nullptr);
// One request per 100 ids; none without a key or ids. A failed chunk adds
// nothing.
std::map<std::string, SummaryBrief> fetch_player_summaries(std::string_view key,
                                                           const std::vector<std::string>& steam_ids);
// No request without a key.
std::optional<FriendList> fetch_friend_list(std::string_view key, std::string_view steam_id);
// Nothing when the answer holds no statistics at all.
std::optional<UserStats> fetch_user_stats(std::string_view key, std::string_view steam_id);
std::optional<std::int64_t> fetch_steam_level(std::string_view key, std::string_view steam_id);
OwnedGames fetch_owned_games(std::string_view key, std::string_view steam_id);

// The user's Steam Web API key from the settings; empty when there is none
// or the settings cannot be read.
std::string stored_steam_api_key(app::App& app);

}  // namespace qivo::steam
