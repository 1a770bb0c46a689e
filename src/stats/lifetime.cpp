/*
 * Asks Steam for a player's game statistics, turns the answer into a map from stat name to number,
 * and derives totals, ratios and sorted weapon and map lists from it. The command validates its
 * arguments, sends the request, maps HTTP failures to texts, and parses the body before it asks
 * for the playtime. The derivation itself does no I/O, so it can be run on a hand-made stat map.
 * The only state shared between calls is the time-out.
 */
#include "stats/lifetime.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include <nlohmann/json.hpp>

#include "app/proxy_client.hpp"
#include "app/telemetry.hpp"
#include "core/json_parse.hpp"
#include "core/saturating.hpp"
#include "core/text.hpp"

namespace qivo::stats {

namespace {

// Held as a millisecond count (20 s starts as 20000) in an atomic, so one thread may change it
// while another builds a request.
std::atomic<std::int64_t> g_timeout_ms{std::chrono::milliseconds(kLifetimeStatsTimeout).count()};

struct WeaponRow {
    // The suffix of the weapon's stat names, so it must match Steam's spelling; the label is free
    // text.
    std::string_view key;
    std::string_view label;
    std::string_view weapon_class;
};

// In this order: it breaks ties when the weapons are sorted by kills.
constexpr std::array<WeaponRow, 34> kWeapons{{
    {"ak47", "AK-47", "rifle"},
    {"m4a1", "M4A4 / M4A1-S", "rifle"},
    {"galilar", "Galil AR", "rifle"},
    {"famas", "FAMAS", "rifle"},
    {"aug", "AUG", "rifle"},
    {"sg556", "SG 553", "rifle"},
    {"awp", "AWP", "sniper"},
    {"ssg08", "SSG 08", "sniper"},
    {"scar20", "SCAR-20", "sniper"},
    {"g3sg1", "G3SG1", "sniper"},
    {"deagle", "Desert Eagle", "pistol"},
    {"glock", "Glock-18", "pistol"},
    {"hkp2000", "P2000 / USP-S", "pistol"},
    {"p250", "P250", "pistol"},
    {"fiveseven", "Five-SeveN", "pistol"},
    {"tec9", "Tec-9", "pistol"},
    {"elite", "Dual Berettas", "pistol"},
    {"cz75a", "CZ75-Auto", "pistol"},
    {"revolver", "R8 Revolver", "pistol"},
    {"mac10", "MAC-10", "smg"},
    {"mp9", "MP9", "smg"},
    {"mp7", "MP7", "smg"},
    {"mp5sd", "MP5-SD", "smg"},
    {"ump45", "UMP-45", "smg"},
    {"p90", "P90", "smg"},
    {"bizon", "PP-Bizon", "smg"},
    {"nova", "Nova", "shotgun"},
    {"xm1014", "XM1014", "shotgun"},
    {"mag7", "MAG-7", "shotgun"},
    {"sawedoff", "Sawed-Off", "shotgun"},
    {"m249", "M249", "heavy"},
    {"negev", "Negev", "heavy"},
    {"taser", "Zeus x27", "taser"},
    {"knife", "Knife", "knife"},
}};

constexpr std::string_view kMapWinsPrefix = "total_wins_map_";

// None rather than 0 when there is nothing to divide by, so "no data" stays distinct from a real 0
// %. 300 of 1200 gives 25.0.
std::optional<double> percent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return std::nullopt;
    return static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

// Joins the two parts into the full stat name: "total_kills_" and "ak47" look up
// "total_kills_ak47".
std::int64_t stat(const steam::UserStats& stats, std::string_view prefix, std::string_view key) {
    std::string name(prefix);
    name += key;
    return lifetime_stat_value(stats, name);
}

// The answer's body as the stat map, or the text the command fails with.
Result<steam::UserStats> read_stats_body(std::string_view body) {
    auto doc = parse_json(body);
    if (!doc) return fail("Bad response from Steam: " + doc.error());
    // Points into `doc`, so it may be used only while `doc` lives. It stays null if either level
    // is missing or has the wrong type.
    const json* stats = nullptr;
    if (doc->is_object())
        if (auto ps = doc->find("playerstats"); ps != doc->end() && ps->is_object())
            if (auto st = ps->find("stats"); st != ps->end() && st->is_array()) stats = &*st;
    if (!stats) return fail("No CS2 stats found — is the profile public and has the account played CS2?");
    // An empty array is told apart from a missing one because it gets its own hint to the user.
    if (stats->empty()) return fail("Steam returned an empty stat set — profile or game details may be private.");
    return steam::read_user_stats(*stats);
}

}  // namespace

std::chrono::milliseconds lifetime_stats_timeout() { return std::chrono::milliseconds(g_timeout_ms.load()); }

// Affects requests built afterwards; one already sent keeps the time-out it was given.
void set_lifetime_stats_timeout(std::chrono::milliseconds timeout) { g_timeout_ms = timeout.count(); }

std::int64_t lifetime_stat_value(const steam::UserStats& stats, std::string_view name) {
    auto it = stats.find(std::string(name));
    return it == stats.end() ? 0 : it->second;
}

LifetimeStats lifetime_from_stats(const steam::UserStats& stats, std::optional<std::int64_t> playtime_minutes) {
    LifetimeStats out;
    std::int64_t shots_total = 0, hits_total = 0;
    for (const WeaponRow& row : kWeapons) {
        const std::int64_t kills = stat(stats, "total_kills_", row.key);
        // A weapon without kills is dropped before the sums, so its shots and hits do not count
        // towards the overall accuracy either.
        if (kills <= 0) continue;
        LifetimeWeaponStat w{std::string(row.key), std::string(row.label), std::string(row.weapon_class), kills,
                             stat(stats, "total_shots_", row.key), stat(stats, "total_hits_", row.key), std::nullopt};
        w.accuracy = percent(w.hits, w.shots);
        // Sums of counters Steam reports: saturate rather than wrap.
        shots_total = saturating_add(shots_total, w.shots);
        hits_total = saturating_add(hits_total, w.hits);
        out.weapons.push_back(std::move(w));
    }
    // Stable, so weapons with equal kills keep their table order.
    std::stable_sort(out.weapons.begin(), out.weapons.end(),
                     [](const LifetimeWeaponStat& a, const LifetimeWeaponStat& b) { return a.kills > b.kills; });

    // The listed weapons' sums come first; Steam's own overall counters serve only when those
    // weapons have no shots recorded.
    if (shots_total >= 1)
        out.accuracy = percent(hits_total, shots_total);
    else
        out.accuracy = percent(lifetime_stat_value(stats, "total_shots_hit"),
                               lifetime_stat_value(stats, "total_shots_fired"));

    // The rest of the name after the prefix becomes the map: "total_wins_map_de_dust2" is listed
    // as "de_dust2". Maps without a win are left out.
    for (const auto& [name, value] : stats)
        if (name.starts_with(kMapWinsPrefix) && value > 0)
            out.maps.push_back({name.substr(kMapWinsPrefix.size()), value});
    std::stable_sort(out.maps.begin(), out.maps.end(),
                     [](const LifetimeMapWins& a, const LifetimeMapWins& b) { return a.wins > b.wins; });

    out.kills = lifetime_stat_value(stats, "total_kills");
    out.deaths = lifetime_stat_value(stats, "total_deaths");
    // Zero deaths count as one, which avoids a division by zero: 10 kills and no deaths give 10.0.
    out.kd = static_cast<double>(out.kills) / static_cast<double>(out.deaths > 0 ? out.deaths : 1);
    // Uses `out.kills` as the whole, so the kills must be set before this.
    out.headshot_pct = percent(lifetime_stat_value(stats, "total_kills_headshot"), out.kills);
    out.matches_won = lifetime_stat_value(stats, "total_matches_won");
    out.matches_played = lifetime_stat_value(stats, "total_matches_played");
    out.win_rate = percent(out.matches_won, out.matches_played);
    out.rounds_played = lifetime_stat_value(stats, "total_rounds_played");
    out.mvps = lifetime_stat_value(stats, "total_mvps");
    // The playtime is in minutes and the fallback stat is divided as seconds: 90 minutes and 5400
    // seconds both give 1.5 hours.
    out.hours = playtime_minutes ? static_cast<double>(*playtime_minutes) / 60.0
                                 : static_cast<double>(lifetime_stat_value(stats, "total_time_played")) / 3600.0;
    return out;
}

Result<LifetimeStats> steam_get_lifetime(std::string_view api_key, std::string_view steam_id) {
    const std::string_view key = trim_ws(api_key);
    const std::string_view id = trim_ws(steam_id);
    // Tested after trimming, so an argument of blanks alone counts as missing.
    if (key.empty() || id.empty()) return fail("Enter your Steam Web API key and SteamID64.");
    if (!app::is_steam_id64(id)) return fail("That doesn't look like a SteamID64 (a 17-digit number).");

    // The URL carries the key: it is neither logged nor put in any text.
    auto response = app::proxied_get(steam::steam_api_base() + "/ISteamUserStats/GetUserStatsForGame/v2/")
                        .query("appid", "730")
                        .query("key", key)
                        .query("steamid", id)
                        .timeout(lifetime_stats_timeout())
                        .max_body(steam::kSteamApiMaxBody)
                        .send();
    if (!response) {
        // A failure once the answer's head was in is one of reading its body.
        if (response.error().after_head) return fail("Bad response from Steam: " + response.error().text());
        return fail("Network error reaching Steam: " + response.error().text());
    }
    const long status = response->status;
    // 403 and 500 have to be tested before the general check for 400 and above, which would
    // otherwise swallow their more helpful texts.
    if (status == 403)
        return fail("Steam returned 403 — check your API key, or set your profile + game details to Public.");
    if (status == 500) return fail("Steam returned no data — your profile or game details are likely private.");
    if (status >= 400) return fail("Steam API error (HTTP " + std::to_string(status) + ").");

    // Parsed before the playtime is requested, so an unusable answer ends the command without a
    // second request.
    auto stats = read_stats_body(response->body);
    if (!stats) return fail(std::move(stats.error()));
    // A failed playtime request only moves the hours to the fallback.
    const steam::OwnedGames owned = steam::fetch_owned_games(key, id);
    return lifetime_from_stats(*stats, owned.playtime_forever);
}

}  // namespace qivo::stats
