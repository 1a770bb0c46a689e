/*
 * Turns the stored season text into a sorted table and sorts a player's matches into its seasons.
 * Loading parses the text anew on each call, first from the runtime key and then from the built-in
 * text. The calculations take the table and the current time as arguments and touch no shared
 * state, so results built from one table and one time agree with each other.
 */
#include "stats/premier_seasons.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "app/remote_config.hpp"
#include "core/clock.hpp"
#include "core/json_parse.hpp"

namespace qivo::stats {

namespace {

// One row as the runtime key stores it.
struct StoredSeasonRow {
    // The dates stay text here, so a bad one can cost its own row without failing the read of the
    // whole array.
    std::uint32_t number = 0;
    std::optional<std::string> starts_at;
    std::optional<std::string> ends_at;
};
constexpr auto json_record(const StoredSeasonRow*) {
    using R = StoredSeasonRow;
    return qivo::record("StoredSeasonRow", qivo::required("number", &R::number),
                        qivo::field("startsAt", &R::starts_at), qivo::field("endsAt", &R::ends_at));
}

// All or nothing: text that does not parse, a root that is not an array or a single element that
// is not an object voids the whole text.
std::optional<std::vector<StoredSeasonRow>> read_stored_rows(std::string_view text) {
    auto node = parse_json_node(text);
    if (!node || node->kind != JsonKind::array) return std::nullopt;
    for (const JsonNode& item : node->items)
        if (item.kind != JsonKind::object) return std::nullopt;
    auto rows = read_json<std::vector<StoredSeasonRow>>(JsonView(*node));
    if (!rows) return std::nullopt;
    return std::move(*rows);
}

// The end is exclusive, so where one season ends at the second the next starts, a match at that
// second belongs to the next one only.
bool in_season(const SeasonRow& row, std::int64_t t) { return row.starts_at <= t && (!row.ends_at || t < *row.ends_at); }

}  // namespace

SeasonTable premier_seasons_from_text(std::string_view text) {
    SeasonTable table;
    auto rows = read_stored_rows(text);
    if (!rows) return table;
    for (const auto& r : *rows) {
        if (!r.starts_at) continue;
        auto starts = parse_iso8601_utc(*r.starts_at);
        if (!starts) continue;
        std::optional<std::int64_t> ends;
        if (r.ends_at) {
            ends = parse_iso8601_utc(*r.ends_at);
            // An end that is present but unreadable drops the row; keeping it without an end would
            // make the season look as if it were still running.
            if (!ends) continue;
        }
        table.push_back({r.number, *starts, ends});
    }
    std::stable_sort(table.begin(), table.end(), [](const SeasonRow& a, const SeasonRow& b) { return a.number < b.number; });
    return table;
}

SeasonTable load_premier_seasons() {
    auto text = app::runtime_key(kPremierSeasonsKey, kBuiltinPremierSeasons);
    SeasonTable table = premier_seasons_from_text(text.value_or(kBuiltinPremierSeasons));
    // Covers a key that is set but yields no usable row, for instance an empty array.
    if (table.empty()) table = premier_seasons_from_text(kBuiltinPremierSeasons);
    return table;
}

std::optional<std::uint32_t> latest_completed_season(const SeasonTable& table, std::int64_t now) {
    std::optional<std::uint32_t> latest;
    for (const auto& row : table)
        if (row.ends_at && *row.ends_at <= now && (!latest || row.number > *latest)) latest = row.number;
    return latest;
}

std::uint8_t rating_tier(std::optional<std::int64_t> best_rating) {
    // Steps of 5000, capped at the top: 14999 gives 2 + 1 = 3, 30000 and above give 7, and a
    // missing or negative rating gives 1.
    const std::int64_t r = std::max<std::int64_t>(best_rating.value_or(0), 0);
    return static_cast<std::uint8_t>(std::min<std::int64_t>(r / 5000, 6) + 1);
}

std::vector<SeasonStat> compute_season_stats(const std::vector<SeasonMatch>& matches, const SeasonTable& table,
                                             std::int64_t now) {
    struct Acc {
        SeasonStat stat;
        std::int64_t last_rating_at = 0;
    };
    // Ordered by season number, which the reverse walk below relies on to put the highest season
    // first.
    std::map<std::uint32_t, Acc> seasons;
    for (const auto& m : matches) {
        auto row = std::find_if(table.begin(), table.end(), [&](const SeasonRow& r) { return in_season(r, m.finished_at); });
        // Seasons need not touch: the built-in table has a gap between seasons 1 and 2, and a
        // match finished in it counts nowhere.
        if (row == table.end()) continue;
        Acc& acc = seasons[row->number];
        SeasonStat& s = acc.stat;
        // Counted before the outcome is looked at, so games seen can exceed wins, losses and ties
        // together.
        s.games_seen += 1;
        if (m.outcome == "win")
            s.wins += 1;
        else if (m.outcome == "loss")
            s.losses += 1;
        else if (m.outcome == "tie")
            s.ties += 1;
        if (m.rating) {
            if (!s.best_rating || *m.rating > *s.best_rating) s.best_rating = m.rating;
            // Matches may come in any order, so the time of the last rating is kept alongside; of
            // two rated matches with equal times, the later in the list wins.
            if (!s.last_rating || m.finished_at >= acc.last_rating_at) {
                s.last_rating = m.rating;
                acc.last_rating_at = m.finished_at;
            }
        }
    }
    const auto latest = latest_completed_season(table, now);
    std::vector<SeasonStat> out;
    out.reserve(seasons.size());
    for (auto it = seasons.rbegin(); it != seasons.rend(); ++it) {
        SeasonStat s = it->second.stat;
        s.season = it->first;
        s.tier_index = rating_tier(s.best_rating);
        // Season 1 has its own rule: a single rating makes it eligible, whatever the wins, and it
        // carries no bars.
        if (s.season == 1) {
            s.eligible = s.best_rating.has_value();
            s.bars = 0;
        } else {
            s.eligible = s.wins >= 25;
            // One bar per 25 wins, at most five: 24 wins give none and are not eligible, 60 give
            // 2, and 125 or more give 5.
            s.bars = static_cast<std::uint8_t>(std::min<std::int64_t>(s.wins / 25, 5));
        }
        // With no completed season `latest` is empty and equals no number, so the flag stays
        // false.
        s.is_latest_completed = latest == s.season;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<SeasonHeader> premier_seasons_meta(std::int64_t now) {
    const SeasonTable table = load_premier_seasons();
    const auto latest = latest_completed_season(table, now);
    std::vector<SeasonHeader> out;
    out.reserve(table.size());
    for (const auto& row : table)
        out.push_back({row.number, row.ends_at && *row.ends_at <= now, latest == row.number});
    return out;
}

nlohmann::json premier_coin_overrides() {
    auto text = app::runtime_key(kPremierCoinOverridesKey, "{}");
    auto parsed = parse_json(text.value_or("{}"));
    // Text that does not parse also ends as an empty object, so the page can rely on getting an
    // object.
    if (!parsed || !parsed->is_object()) return nlohmann::json::object();
    return std::move(*parsed);
}

}  // namespace qivo::stats
