#pragma once
// A player's all-time Counter-Strike 2 figures as Steam keeps them: the game
// statistics of app 730 and the playtime, asked of the Steam Web API on
// every call with the user's own key, turned into one record. Nothing is
// stored and nothing is logged (the request URL holds the key).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "steam/steam_api.hpp"

namespace qivo::stats {

// The whole statistics request, so that a stalled answer cannot hold the
// command.
inline constexpr std::chrono::seconds kLifetimeStatsTimeout{20};

// The time-out in force (a setting, shortened by tests).
std::chrono::milliseconds lifetime_stats_timeout();
void set_lifetime_stats_timeout(std::chrono::milliseconds timeout);

struct LifetimeWeaponStat {
    std::string key;
    std::string label;
    std::string weapon_class;
    std::int64_t kills = 0;
    std::int64_t shots = 0;
    std::int64_t hits = 0;
    std::optional<double> accuracy;
    bool operator==(const LifetimeWeaponStat&) const = default;
};
constexpr auto json_record(const LifetimeWeaponStat*) {
    using R = LifetimeWeaponStat;
    return qivo::record("LifetimeWeaponStat", qivo::required("key", &R::key), qivo::required("label", &R::label),
                        qivo::required("class", &R::weapon_class), qivo::required("kills", &R::kills),
                        qivo::required("shots", &R::shots), qivo::required("hits", &R::hits),
                        qivo::required("accuracy", &R::accuracy));
}

struct LifetimeMapWins {
    std::string map;
    std::int64_t wins = 0;
    bool operator==(const LifetimeMapWins&) const = default;
};
constexpr auto json_record(const LifetimeMapWins*) {
    using R = LifetimeMapWins;
    return qivo::record("LifetimeMapWins", qivo::required("map", &R::map), qivo::required("wins", &R::wins));
}

struct LifetimeStats {
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
    double kd = 0;
    std::optional<double> headshot_pct;
    std::optional<double> accuracy;
    std::int64_t matches_won = 0;
    std::int64_t matches_played = 0;
    std::optional<double> win_rate;
    std::int64_t rounds_played = 0;
    std::int64_t mvps = 0;
    double hours = 0;
    std::vector<LifetimeWeaponStat> weapons;
    std::vector<LifetimeMapWins> maps;
    bool operator==(const LifetimeStats&) const = default;
};
constexpr auto json_record(const LifetimeStats*) {
    using R = LifetimeStats;
    return qivo::record("LifetimeStats", qivo::required("kills", &R::kills), qivo::required("deaths", &R::deaths),
                        qivo::required("kd", &R::kd), qivo::required("headshotPct", &R::headshot_pct),
                        qivo::required("accuracy", &R::accuracy), qivo::required("matchesWon", &R::matches_won),
                        qivo::required("matchesPlayed", &R::matches_played), qivo::required("winRate", &R::win_rate),
                        qivo::required("roundsPlayed", &R::rounds_played), qivo::required("mvps", &R::mvps),
                        qivo::required("hours", &R::hours), qivo::required("weapons", &R::weapons),
                        qivo::required("maps", &R::maps));
}

// The stored value of a stat, 0 when Steam did not send it.
std::int64_t lifetime_stat_value(const steam::UserStats& stats, std::string_view name);

// The record of a stat map; `playtime_minutes` is the owned-games playtime
// of app 730 when it was had (else the hours come from `total_time_played`).
LifetimeStats lifetime_from_stats(const steam::UserStats& stats, std::optional<std::int64_t> playtime_minutes);

// The command: trims both arguments, checks the SteamID64, asks Steam for
// the statistics and the playtime. Fails with the text the front end shows.
Result<LifetimeStats> steam_get_lifetime(std::string_view api_key, std::string_view steam_id);

}  // namespace qivo::stats
