#pragma once
// Stored matches as records, and the paged match history.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::stats {

class StatsDb;

// One stored match: the columns of one `matches` row as typed fields.
struct MatchRow {
    std::int64_t id = 0;
    std::string map;
    std::string mode;
    std::int64_t started_at = 0;
    std::optional<std::int64_t> ended_at;
    std::string result;
    std::optional<std::int64_t> score_self;
    std::optional<std::int64_t> score_enemy;
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
    std::int64_t assists = 0;
    std::int64_t mvps = 0;
    std::int64_t score = 0;
    std::optional<double> adr;
    std::optional<double> hs_pct;
    std::optional<std::int64_t> cs_rating;
    std::optional<std::int64_t> cs_rating_delta;
    std::string source;
    std::optional<bool> rating_exact;
    std::optional<std::string> cs_rating_source;
    std::optional<std::int64_t> ocr_pre_rating;
    std::optional<std::int64_t> ocr_confidence;
    std::optional<std::string> demo_url;
    std::optional<std::string> region;
    std::optional<stats::StoredScoreboard> scoreboard;
    // A scoreboard is stored but does not read (`scoreboard` is then none):
    // why. Absent when there is none or it reads.
    std::optional<std::string> scoreboard_unreadable;
    std::optional<std::int64_t> session_id;
    // Rounds the match lasted, as recorded or synced; none when unknown.
    std::optional<std::int64_t> rounds_played;
    // A match recorded from the game's posts that the program joined while
    // it was played: the first round it saw (none: the whole match).
    std::optional<std::int64_t> recorded_from_round;
    // The figures the game sent that no match can hold, so the match was
    // stored without them and is left out of the totals, in the user's
    // words ("kills and deaths"); none when every figure was read.
    std::optional<std::string> unreadable_figures;
};
constexpr auto json_record(const MatchRow*) {
    using R = MatchRow;
    return qivo::record(
        "MatchRow", qivo::required("id", &R::id), qivo::required("map", &R::map), qivo::required("mode", &R::mode),
        qivo::required("startedAt", &R::started_at), qivo::field("endedAt", &R::ended_at),
        qivo::required("result", &R::result), qivo::field("scoreSelf", &R::score_self),
        qivo::field("scoreEnemy", &R::score_enemy), qivo::required("kills", &R::kills),
        qivo::required("deaths", &R::deaths), qivo::required("assists", &R::assists), qivo::required("mvps", &R::mvps),
        qivo::required("score", &R::score), qivo::field("adr", &R::adr), qivo::field("hsPct", &R::hs_pct),
        qivo::field("csRating", &R::cs_rating), qivo::field("csRatingDelta", &R::cs_rating_delta),
        qivo::required("source", &R::source), qivo::field("ratingExact", &R::rating_exact),
        qivo::field("csRatingSource", &R::cs_rating_source), qivo::field("ocrPreRating", &R::ocr_pre_rating),
        qivo::field("ocrConfidence", &R::ocr_confidence), qivo::field("demoUrl", &R::demo_url),
        qivo::field("region", &R::region), qivo::field("scoreboard", &R::scoreboard),
        qivo::field("sessionId", &R::session_id), qivo::field("roundsPlayed", &R::rounds_played),
        qivo::field("recordedFromRound", &R::recorded_from_round),
        qivo::field("unreadableFigures", &R::unreadable_figures),
        qivo::omitted_if_none("scoreboardUnreadable", &R::scoreboard_unreadable));
}

// A finished match that waits to be stored (the database did not take it).
struct WaitingMatch {
    std::string map;
    std::string mode;
    std::int64_t ended_at = 0;
    std::optional<std::int64_t> score_self;
    std::optional<std::int64_t> score_enemy;
    std::string result;
    // The database's latest refusal, as SQLite says it.
    std::string reason;
    bool operator==(const WaitingMatch&) const = default;
};
constexpr auto json_record(const WaitingMatch*) {
    using R = WaitingMatch;
    return qivo::record("WaitingMatch", qivo::required("map", &R::map), qivo::required("mode", &R::mode),
                        qivo::required("endedAt", &R::ended_at), qivo::field("scoreSelf", &R::score_self),
                        qivo::field("scoreEnemy", &R::score_enemy), qivo::required("result", &R::result),
                        qivo::required("reason", &R::reason));
}

struct HistoryPage {
    std::vector<MatchRow> items;  // newest first
    std::int64_t total = 0;       // every match the filter selects
    // Rows of this page that could not be read and are left out, and the
    // first one's reason.
    std::int64_t unreadable = 0;
    std::optional<std::string> unreadable_reason;
    // Finished matches that wait to be stored, oldest first.
    std::vector<WaitingMatch> waiting;
};
constexpr auto json_record(const HistoryPage*) {
    using R = HistoryPage;
    return qivo::record("HistoryPage", qivo::required("items", &R::items), qivo::required("total", &R::total),
                        qivo::field("unreadable", &R::unreadable),
                        qivo::field("unreadableReason", &R::unreadable_reason), qivo::field("waiting", &R::waiting));
}

// Where the columns of a MatchRow sit in the rows of one statement that
// selects whole `matches` rows: looked up by name once, then used for every
// row. A column the statement lacks is remembered as missing.
class MatchColumns {
public:
    static constexpr std::size_t kCount = 29;
    explicit MatchColumns(const SqliteRow& row);
    // The position of field `i` (in MatchRow order), or -1 when missing.
    int at(std::size_t i) const { return index_[i]; }

private:
    std::array<int, kCount> index_{};
};

// Reads a whole `matches` row (selected with all its columns) by column name.
// The first column that does not read ends it with that column's error; a
// scoreboard that does not parse only leaves `scoreboard` empty and says so
// in `scoreboard_unreadable`. A stored scoreboard already in its stored form
// is kept as its text, unparsed.
Result<MatchRow> read_match_row(const SqliteRow& row, const MatchColumns& columns);
Result<MatchRow> read_match_row(const SqliteRow& row);

// One page of the stored matches, newest first (equal start times: higher id
// first), optionally only those of one map (exact, case-sensitive). A
// negative limit means no limit; rows that do not read are left out, still
// counted in `total`, and counted in `unreadable` with the first reason.
Result<HistoryPage> history_page(SqliteConnection& conn, std::int64_t limit, std::int64_t offset,
                                 const std::optional<std::string>& map_filter);

// The command: history_page under one hold of the StatsDb lock.
Result<HistoryPage> stats_get_history(StatsDb& db, std::int64_t limit, std::int64_t offset,
                                      const std::optional<std::string>& map_filter);

}  // namespace qivo::stats
