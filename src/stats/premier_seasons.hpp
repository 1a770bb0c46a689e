#pragma once
// The Premier seasons: the season table (from the remote configuration, else
// the built-in five seasons), the latest completed season, the per-season
// statistics of a player's Premier matches and the two front-end commands
// that hand the table and the coin overrides to the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"

namespace qivo::stats {

inline constexpr std::string_view kPremierSeasonsKey = "premier_seasons";
inline constexpr std::string_view kPremierCoinOverridesKey = "premier_coin_overrides";

// The built-in season table, in the stored form; the default of the runtime
// key "premier_seasons".
inline constexpr std::string_view kBuiltinPremierSeasons =
    "[\n"
    "{\"number\":1,\"startsAt\":\"2023-03-01T00:00:00Z\",\"endsAt\":\"2025-01-28T00:56:00Z\"},\n"
    "{\"number\":2,\"startsAt\":\"2025-01-28T23:40:00Z\",\"endsAt\":\"2025-07-16T00:00:00Z\"},\n"
    "{\"number\":3,\"startsAt\":\"2025-07-16T00:00:00Z\",\"endsAt\":\"2026-01-21T22:58:00Z\"},\n"
    "{\"number\":4,\"startsAt\":\"2026-01-21T22:58:00Z\",\"endsAt\":\"2026-07-08T22:51:00Z\"},\n"
    "{\"number\":5,\"startsAt\":\"2026-07-08T22:51:00Z\",\"endsAt\":null}\n"
    "]";

// One season: [starts_at, ends_at) in Unix seconds; no end while it runs.
struct SeasonRow {
    std::uint32_t number = 0;
    std::int64_t starts_at = 0;
    std::optional<std::int64_t> ends_at;
    bool operator==(const SeasonRow&) const = default;
};

using SeasonTable = std::vector<SeasonRow>;

// The table of a stored text, ordered by number (a stable sort); empty when
// the text does not read as a whole. Rows whose dates do not read are
// dropped.
SeasonTable premier_seasons_from_text(std::string_view text);

// The table of the runtime key, else the built-in one; never empty.
SeasonTable load_premier_seasons();

// The highest number among the seasons that ended at or before `now`.
std::optional<std::uint32_t> latest_completed_season(const SeasonTable& table, std::int64_t now);

// One Premier match of a player.
struct SeasonMatch {
    std::int64_t finished_at = 0;
    std::optional<std::int64_t> rating;
    std::optional<std::string> outcome;  // "win", "loss", "tie"; anything else counts as none
};

struct SeasonStat {
    std::uint32_t season = 0;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    std::int64_t ties = 0;
    std::int64_t games_seen = 0;
    std::optional<std::int64_t> best_rating;
    std::optional<std::int64_t> last_rating;
    bool eligible = false;
    std::uint8_t tier_index = 1;
    std::uint8_t bars = 0;
    bool is_latest_completed = false;
    bool operator==(const SeasonStat&) const = default;
};
constexpr auto json_record(const SeasonStat*) {
    using R = SeasonStat;
    return qivo::record("SeasonStat", qivo::required("season", &R::season), qivo::required("wins", &R::wins),
                        qivo::required("losses", &R::losses), qivo::required("ties", &R::ties),
                        qivo::required("gamesSeen", &R::games_seen), qivo::field("bestRating", &R::best_rating),
                        qivo::field("lastRating", &R::last_rating), qivo::required("eligible", &R::eligible),
                        qivo::required("tierIndex", &R::tier_index), qivo::required("bars", &R::bars),
                        qivo::required("isLatestCompleted", &R::is_latest_completed));
}

// The rating tier 1..7 of a best rating (none counts as 0).
std::uint8_t rating_tier(std::optional<std::int64_t> best_rating);

// One statistic per season with matches, highest season first.
std::vector<SeasonStat> compute_season_stats(const std::vector<SeasonMatch>& matches, const SeasonTable& table,
                                             std::int64_t now);

// One element of premier_seasons_meta.
struct SeasonHeader {
    std::uint32_t number = 0;
    bool completed = false;
    bool is_latest_completed = false;
    bool operator==(const SeasonHeader&) const = default;
};
constexpr auto json_record(const SeasonHeader*) {
    using R = SeasonHeader;
    return qivo::record("SeasonHeader", qivo::required("number", &R::number),
                        qivo::required("completed", &R::completed),
                        qivo::required("isLatestCompleted", &R::is_latest_completed));
}

std::vector<SeasonHeader> premier_seasons_meta(std::int64_t now);

// The JSON object of the runtime key "premier_coin_overrides", unchanged;
// an empty object when it is absent or not an object.
nlohmann::json premier_coin_overrides();

}  // namespace qivo::stats
