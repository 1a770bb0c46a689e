#pragma once
// Familiar faces: every player the user has shared a match with (one
// `scout_players` row each) and every such meeting (one `encounters` row per
// player and match). Rows come live from a finished match and by back-fill
// from the scoreboards the match sync stores.
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/function_ref.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace qivo::app {
class App;
}

namespace qivo::stats {

class StatsDb;

// One player of the roster of a finished match.
struct EncounterPlayer {
    std::string steam_id64;
    std::string persona;
    std::optional<std::string> avatar;
    std::optional<bool> was_enemy;
};
constexpr auto json_record(const EncounterPlayer*) {
    using R = EncounterPlayer;
    return qivo::record("EncounterPlayer", qivo::required("steamId64", &R::steam_id64),
                        qivo::field("persona", &R::persona), qivo::field("avatar", &R::avatar),
                        qivo::field("wasEnemy", &R::was_enemy));
}

struct FamiliarFace {
    std::uint32_t encounter_count = 0;
    std::optional<std::int64_t> last_started_at;
    std::optional<bool> last_was_enemy;
    bool operator==(const FamiliarFace&) const = default;
};

struct EncounterRow {
    std::int64_t started_at = 0;
    std::optional<std::string> map;
    std::optional<bool> was_enemy;
    std::optional<std::string> result;
    std::optional<std::string> persona;
};
constexpr auto json_record(const EncounterRow*) {
    using R = EncounterRow;
    return qivo::record("EncounterRow", qivo::required("startedAt", &R::started_at), qivo::required("map", &R::map),
                        qivo::required("wasEnemy", &R::was_enemy), qivo::required("result", &R::result),
                        qivo::required("persona", &R::persona));
}

struct ScorelineRow {
    std::int64_t started_at = 0;
    std::optional<std::string> map;
    std::optional<std::string> result;
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
    std::int64_t assists = 0;
    bool was_enemy = false;
};
constexpr auto json_record(const ScorelineRow*) {
    using R = ScorelineRow;
    return qivo::record("ScorelineRow", qivo::required("startedAt", &R::started_at), qivo::required("map", &R::map),
                        qivo::required("result", &R::result), qivo::required("kills", &R::kills),
                        qivo::required("deaths", &R::deaths), qivo::required("assists", &R::assists),
                        qivo::required("wasEnemy", &R::was_enemy));
}

// The match figures a scoreline is cut from.
struct ScoreboardMatch {
    std::optional<std::string> map;
    std::int64_t started_at = 0;
    std::optional<std::string> result;
    std::string scoreboard;
};

inline constexpr std::int64_t kEncountersForPlayerLimit = 25;
inline constexpr std::int64_t kScorelinesLimit = 12;

// The live road, on a connection the caller has locked. Players whose id is
// empty or not all ASCII digits are passed over; a match already recorded
// for a player adds nothing. Failed encounter inserts are written to the
// error stream; nothing is reported back.
void record_match_encounters(SqliteConnection& conn, const std::vector<EncounterPlayer>& players,
                             std::optional<std::int64_t> match_id, std::string_view map, std::int64_t started_at,
                             const std::optional<std::string>& result);

// Sets every player's `encounter_count` to the number of their encounter
// rows (only rows whose count is off are written), on a locked connection.
Status recount_encounters(SqliteConnection& conn);

inline constexpr std::int64_t kBackfillBatch = 50;  // stored scoreboards per transaction

// The back-fill from every stored scoreboard, on a connection the caller has
// locked: the number of encounters added. Never fails; a repeated run adds
// only what is new and writes no row. Writes in transactions of at most
// kBackfillBatch scoreboards (inside the caller's when one is open).
std::int64_t backfill_encounters_from_scoreboards(SqliteConnection& conn);

// The same pass on the shared database, taking the lock only to read a batch
// and to write it: the scoreboards are read without it, and it is free
// whenever `between_batches` runs, so commands and game posts wait at most
// one batch. A stop request ends the pass after the batch in hand; the next
// pass picks up what it left.
std::int64_t backfill_encounters(StatsDb& db, FunctionRef<void()> between_batches,
                                 std::stop_token stop = {});

// The start-up pass: on a worker, once; does nothing when the database is
// not open.
Status spawn_encounters_backfill(app::App& app);
// Its body (also for tests).
void run_encounters_backfill(app::App& app, std::stop_token stop = {});

// For the roster: the players among `ids` met before, keyed by SteamID64.
// One statement for the whole list; failures give an empty map.
std::map<std::string, FamiliarFace> lookup_familiar_faces(SqliteConnection& conn,
                                                          const std::vector<std::string>& ids);

// The player's line in one stored scoreboard, or none.
std::optional<ScorelineRow> scoreline_from_scoreboard(const ScoreboardMatch& match, std::string_view steam_id64);

// The commands, each under one hold of the StatsDb lock.
Result<std::vector<EncounterRow>> encounters_for_player(StatsDb& db, std::string_view steam_id64);
Result<std::vector<ScorelineRow>> encounters_scorelines(StatsDb& db, std::string_view steam_id64);

}  // namespace qivo::stats
