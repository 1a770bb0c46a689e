#include "stats/encounters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <utility>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "stats/scoreboard_lines.hpp"
#include "stats/stats_db.hpp"

namespace qivo::stats {

namespace {

bool all_ascii_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> was_enemy_flag(std::optional<bool> enemy) {
    if (!enemy) return std::nullopt;
    return *enemy ? 1 : 0;
}

// A new player row takes the given figures; a known one keeps the smallest
// first and the largest last time. The live road prefers the newest name and
// picture, the back-fill only fills in what is missing. A known row is
// written only when one of its values changes, so a pass over players
// already known writes nothing.
constexpr std::string_view kLiveUpsert =
    "INSERT INTO scout_players (steam_id64, persona, avatar, first_seen, last_seen) VALUES (?1, ?2, ?3, ?4, ?4) "
    "ON CONFLICT(steam_id64) DO UPDATE SET "
    "persona = CASE WHEN excluded.persona != '' THEN excluded.persona ELSE scout_players.persona END, "
    "avatar = COALESCE(excluded.avatar, scout_players.avatar), "
    "first_seen = MIN(scout_players.first_seen, excluded.first_seen), "
    "last_seen = MAX(scout_players.last_seen, excluded.last_seen) "
    "WHERE (excluded.persona != '' AND excluded.persona IS NOT scout_players.persona) "
    "OR (excluded.avatar IS NOT NULL AND excluded.avatar IS NOT scout_players.avatar) "
    "OR excluded.first_seen < scout_players.first_seen OR excluded.last_seen > scout_players.last_seen";

constexpr std::string_view kBackfillUpsert =
    "INSERT INTO scout_players (steam_id64, persona, avatar, first_seen, last_seen) VALUES (?1, ?2, ?3, ?4, ?4) "
    "ON CONFLICT(steam_id64) DO UPDATE SET "
    "persona = CASE WHEN scout_players.persona = '' AND excluded.persona != '' THEN excluded.persona "
    "ELSE scout_players.persona END, "
    "avatar = COALESCE(scout_players.avatar, excluded.avatar), "
    "first_seen = MIN(scout_players.first_seen, excluded.first_seen), "
    "last_seen = MAX(scout_players.last_seen, excluded.last_seen) "
    "WHERE (scout_players.persona = '' AND excluded.persona != '') "
    "OR (scout_players.avatar IS NULL AND excluded.avatar IS NOT NULL) "
    "OR excluded.first_seen < scout_players.first_seen OR excluded.last_seen > scout_players.last_seen";

constexpr std::string_view kInsertEncounter =
    "INSERT OR IGNORE INTO encounters (steam_id64, match_id, map, started_at, was_enemy, result, persona, source) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

Status upsert_player(SqliteConnection& conn, std::string_view sql, std::string_view id, std::string_view persona,
                     const std::optional<std::string>& avatar, std::int64_t started_at) {
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return fail(stmt.error());
    if (auto st = (*stmt)->bind_all(id, persona, avatar, started_at); !st) return st;
    return (*stmt)->run();
}

// Rows added (0 or 1), or the failure.
Result<std::int64_t> insert_encounter(SqliteConnection& conn, std::string_view id, std::optional<std::int64_t> match_id,
                                      const std::optional<std::string>& map, std::int64_t started_at,
                                      std::optional<std::int64_t> was_enemy, const std::optional<std::string>& result,
                                      std::string_view persona, std::string_view source) {
    auto stmt = conn.prepare_cached(kInsertEncounter);
    if (!stmt) return fail(stmt.error());
    if (auto st = (*stmt)->bind_all(id, match_id, map, started_at, was_enemy, result, persona, source); !st)
        return fail(st.error());
    if (auto st = (*stmt)->run(); !st) return fail(st.error());
    return conn.changes();
}

}  // namespace

void record_match_encounters(SqliteConnection& conn, const std::vector<EncounterPlayer>& players,
                             std::optional<std::int64_t> match_id, std::string_view map, std::int64_t started_at,
                             const std::optional<std::string>& result) {
    const std::optional<std::string> map_text{std::string(map)};
    for (const auto& p : players) {
        if (!all_ascii_digits(p.steam_id64)) continue;
        (void)upsert_player(conn, kLiveUpsert, p.steam_id64, p.persona, p.avatar, started_at);
        auto added = insert_encounter(conn, p.steam_id64, match_id, map_text, started_at, was_enemy_flag(p.was_enemy),
                                      result, p.persona, "live");
        if (!added) {
            diag("encounters", "insert failed: " + added.error());
            continue;
        }
        if (*added == 0) continue;
        if (auto stmt = conn.prepare_cached(
                "UPDATE scout_players SET encounter_count = encounter_count + 1 WHERE steam_id64 = ?1")) {
            if ((*stmt)->bind_all(p.steam_id64)) (void)(*stmt)->run();
        }
    }
}

namespace {

// One stored match whose scoreboard lists players, and what the back-fill
// writes for it.
struct BackfillMatch {
    std::int64_t id = 0;
    std::optional<std::string> map;
    std::int64_t started_at = 0;
    std::optional<std::string> result;
    std::string scoreboard;
};

struct BackfillRead {
    std::vector<BackfillMatch> matches;
    std::int64_t last_id = 0;  // the highest match id looked at
    bool done = true;          // no stored scoreboard after last_id
};

// The next stored scoreboards after match `after_id`, in id order. A row
// whose map, start or result does not read, or whose scoreboard is not
// valid text, is passed over.
BackfillRead read_backfill_batch(SqliteConnection& conn, std::int64_t after_id) {
    BackfillRead out;
    out.last_id = after_id;
    auto stmt = conn.prepare_cached(
        "SELECT id, map, started_at, result, scoreboard FROM matches "
        "WHERE id > ?1 AND scoreboard IS NOT NULL AND scoreboard != '' ORDER BY id LIMIT ?2");
    if (!stmt || !(*stmt)->bind_all(after_id, kBackfillBatch)) return out;
    std::int64_t rows = 0;
    (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
        ++rows;
        out.last_id = row.raw_int64(0);
        auto r = row.read<std::int64_t, std::string, std::int64_t, std::string>();
        if (!r || row.type(4) != SqlType::Text) return;
        // The scoreboard reader checks the text's encoding itself.
        auto& [id, map, started, result] = *r;
        out.matches.push_back({id, std::move(map), started, std::move(result), std::string(row.raw_text(4))});
    });
    out.done = rows < kBackfillBatch;
    return out;
}

// One row to write per scoreboard player.
struct BackfillLine {
    const BackfillMatch* match;
    std::string steam_id64;
    std::string persona;
    std::optional<std::string> avatar;
    std::optional<std::int64_t> was_enemy;
};

// Reads the scoreboards (no database work): the players to record.
std::vector<BackfillLine> backfill_lines(const std::vector<BackfillMatch>& matches) {
    std::vector<BackfillLine> lines;
    for (const auto& m : matches) {
        auto board = read_scoreboard_lines(m.scoreboard);
        if (!board) continue;
        std::optional<std::uint8_t> self_team;
        for (const auto& p : *board) {
            if (p.is_self) {
                self_team = p.team;
                break;
            }
        }
        for (auto& p : *board) {
            if (p.is_self || p.steam_id64.empty()) continue;
            std::optional<std::int64_t> was_enemy;
            if (self_team) was_enemy = p.team != *self_team ? 1 : 0;
            lines.push_back({&m, std::move(p.steam_id64), p.name.value_or(""), std::move(p.avatar), was_enemy});
        }
    }
    return lines;
}

// The values of a scout_players row that the back-fill upsert compares.
struct StoredPlayer {
    bool persona_empty = false;
    bool avatar_null = false;
    std::int64_t first_seen = 0;
    std::int64_t last_seen = 0;
};

constexpr std::string_view kStoredPlayerColumns = "persona = '', avatar IS NULL, first_seen, last_seen";

// Columns 1 to 4 of a row that selects kStoredPlayerColumns after the id;
// none when the times are not integers (the upsert then decides).
std::optional<StoredPlayer> stored_player(const SqliteRow& row) {
    if (row.type(3) != SqlType::Integer || row.type(4) != SqlType::Integer) return std::nullopt;
    return StoredPlayer{row.raw_int64(1) == 1, row.raw_int64(2) == 1, row.raw_int64(3), row.raw_int64(4)};
}

// A copy of what scout_players holds, kept across the batches of one pass
// so that a pass over players already known does not look each one up
// again. The copy is trusted only while nothing has written to the database
// since it was last in step (this connection's change count and the file's
// data version both unchanged); the pass's own upserts drop the players they
// wrote. A table larger than kWholeCopyMax rows is not copied whole: each
// batch then looks up its own players.
class KnownPlayers {
public:
    // Under the lock, before a batch is written.
    void prepare(SqliteConnection& conn, const std::vector<BackfillLine>& lines) {
        const auto now = stamp(conn);
        if (whole_ && now && now == stamp_) return;
        rows_.clear();
        whole_ = false;
        if (!too_large_ && now) {
            load_whole(conn);
            if (whole_) return;
        }
        load_batch(conn, lines);
    }

    // The stored values, or null when the upsert has to run (no row, values
    // it alone can compare, or a row this pass wrote).
    const StoredPlayer* find(const std::string& id) const {
        auto it = rows_.find(id);
        return it == rows_.end() ? nullptr : &it->second;
    }
    void forget(const std::string& id) { rows_.erase(id); }

    // After the batch is committed: the copy is in step again.
    void settle(SqliteConnection& conn) { stamp_ = stamp(conn); }

private:
    static constexpr std::int64_t kWholeCopyMax = 100'000;
    using Stamp = std::pair<std::int64_t, std::int64_t>;

    static std::optional<Stamp> stamp(SqliteConnection& conn) {
        auto version = conn.query_int64("PRAGMA data_version");
        if (!version) return std::nullopt;
        return Stamp{conn.total_changes(), *version};
    }

    void load_whole(SqliteConnection& conn) {
        auto stmt = conn.prepare_cached(fmt::format("SELECT steam_id64, {} FROM scout_players LIMIT ?1",
                                                    kStoredPlayerColumns));
        if (!stmt || !(*stmt)->bind_all(kWholeCopyMax + 1)) return;
        std::int64_t rows = 0;
        auto walked = (*stmt)->for_each_row([&](const SqliteRow& row) {
            ++rows;
            if (row.type(0) != SqlType::Text) return;
            if (auto p = stored_player(row)) rows_.emplace(row.raw_text(0), *p);
        });
        if (rows > kWholeCopyMax) too_large_ = true;
        whole_ = walked && !too_large_;
        if (!whole_) rows_.clear();
    }

    void load_batch(SqliteConnection& conn, const std::vector<BackfillLine>& lines) {
        auto stmt = conn.prepare_cached(fmt::format("SELECT steam_id64, {} FROM scout_players WHERE steam_id64 = ?1",
                                                    kStoredPlayerColumns));
        if (!stmt) return;
        for (const auto& l : lines) {
            if (rows_.contains(l.steam_id64)) continue;
            (*stmt)->reset();
            if (!(*stmt)->bind_all(l.steam_id64)) continue;
            auto stepped = (*stmt)->step();
            if (!stepped || !*stepped) continue;
            if (auto p = stored_player((*stmt)->row())) rows_.emplace(l.steam_id64, *p);
        }
    }

    std::unordered_map<std::string, StoredPlayer> rows_;
    std::optional<Stamp> stamp_;
    bool whole_ = false;      // rows_ holds every row of the table
    bool too_large_ = false;  // the table is too large to copy whole
};

// Whether the back-fill upsert would leave the row as it is: the negation of
// the upsert's own WHERE.
bool upsert_changes_nothing(const StoredPlayer& p, const BackfillLine& l) {
    const std::int64_t at = l.match->started_at;
    return !(p.persona_empty && !l.persona.empty()) && !(p.avatar_null && l.avatar) && at >= p.first_seen &&
           at <= p.last_seen;
}

// The players with an encounter stored for each match of a batch.
std::unordered_map<std::int64_t, std::set<std::string, std::less<>>> stored_encounters(
    SqliteConnection& conn, const std::vector<BackfillLine>& lines) {
    std::unordered_map<std::int64_t, std::set<std::string, std::less<>>> out;
    std::int64_t first = lines.front().match->id;
    std::int64_t last = first;
    for (const auto& l : lines) {
        first = std::min(first, l.match->id);
        last = std::max(last, l.match->id);
    }
    auto stmt = conn.prepare_cached("SELECT match_id, steam_id64 FROM encounters WHERE match_id BETWEEN ?1 AND ?2");
    if (!stmt || !(*stmt)->bind_all(first, last)) return out;
    (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
        if (row.type(0) == SqlType::Integer && row.type(1) == SqlType::Text)
            out[row.raw_int64(0)].emplace(row.raw_text(1));
    });
    return out;
}

// Writes the players and encounters of one batch in one transaction (or in
// the caller's, when one is open); the encounters added. A player row or an
// encounter that already holds what a line would write is left alone, as
// the statements themselves would leave it, without running them.
std::int64_t write_backfill_lines(SqliteConnection& conn, const std::vector<BackfillLine>& lines,
                                  KnownPlayers& known) {
    if (lines.empty()) return 0;
    SqliteWriteGroup group(conn);
    known.prepare(conn, lines);
    auto encounters = stored_encounters(conn, lines);
    std::int64_t added = 0;
    for (const auto& l : lines) {
        const BackfillMatch& m = *l.match;
        if (const StoredPlayer* p = known.find(l.steam_id64); !p || !upsert_changes_nothing(*p, l)) {
            (void)upsert_player(conn, kBackfillUpsert, l.steam_id64, l.persona, l.avatar, m.started_at);
            known.forget(l.steam_id64);
        }
        auto& players = encounters[m.id];
        if (players.contains(l.steam_id64)) continue;
        auto n = insert_encounter(conn, l.steam_id64, m.id, m.map, m.started_at, l.was_enemy, m.result, l.persona,
                                  "backfill");
        if (!n) continue;
        added += *n;
        players.insert(l.steam_id64);
    }
    if (!group.commit()) return 0;
    known.settle(conn);
    return added;
}

}  // namespace

Status recount_encounters(SqliteConnection& conn) {
    return conn.exec(
        "UPDATE scout_players SET encounter_count = "
        "(SELECT COUNT(*) FROM encounters e WHERE e.steam_id64 = scout_players.steam_id64) "
        "WHERE encounter_count != "
        "(SELECT COUNT(*) FROM encounters e WHERE e.steam_id64 = scout_players.steam_id64)");
}

std::int64_t backfill_encounters_from_scoreboards(SqliteConnection& conn) {
    std::int64_t added = 0;
    KnownPlayers known;
    for (std::int64_t after = 0;;) {
        BackfillRead batch = read_backfill_batch(conn, after);
        added += write_backfill_lines(conn, backfill_lines(batch.matches), known);
        if (batch.done || batch.last_id <= after) break;
        after = batch.last_id;
    }
    if (added > 0) (void)recount_encounters(conn);
    return added;
}

std::int64_t backfill_encounters(StatsDb& db, FunctionRef<void()> between_batches, std::stop_token stop) {
    std::int64_t added = 0;
    KnownPlayers known;
    for (std::int64_t after = 0;;) {
        BackfillRead batch;
        {
            auto lock = db.lock();
            batch = read_backfill_batch(lock.conn(), after);
        }
        // The scoreboards are read without the lock.
        const auto lines = backfill_lines(batch.matches);
        {
            auto lock = db.lock();
            added += write_backfill_lines(lock.conn(), lines, known);
        }
        if (batch.done || batch.last_id <= after || stop.stop_requested()) break;
        after = batch.last_id;
        between_batches();
    }
    if (added > 0) {
        auto lock = db.lock();
        (void)recount_encounters(lock.conn());
    }
    return added;
}

void run_encounters_backfill(app::App& app, std::stop_token stop) {
    auto db = app.states().get<StatsDb>();
    if (!db) return;
    const std::int64_t added = backfill_encounters(*db, [] {}, stop);
    if (added > 0) diag("encounters", fmt::format("backfilled {} rows from synced scoreboards", added));
}

Status spawn_encounters_backfill(app::App& app) {
    return app.workers().spawn("encounters-backfill", [&app](std::stop_token stop) { run_encounters_backfill(app, stop); });
}

std::map<std::string, FamiliarFace> lookup_familiar_faces(SqliteConnection& conn,
                                                          const std::vector<std::string>& ids) {
    std::map<std::string, FamiliarFace> faces;
    if (ids.empty()) return faces;
    std::string placeholders;
    for (std::size_t i = 0; i < ids.size(); ++i) placeholders += i == 0 ? "?" : ",?";
    // The list holds placeholders only; every id is bound as a value.
    auto stmt = conn.prepare(
        "SELECT p.steam_id64, p.encounter_count, e.started_at, e.was_enemy FROM scout_players p "
        "LEFT JOIN encounters e ON e.id = (SELECT id FROM encounters WHERE steam_id64 = p.steam_id64 "
        "ORDER BY started_at DESC LIMIT 1) WHERE p.steam_id64 IN (" +
        placeholders + ")");
    if (!stmt) return faces;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!stmt->bind(static_cast<int>(i + 1), ids[i])) return {};
    }
    (void)stmt->for_each_row([&](const SqliteRow& row) {
        auto r = row.read<std::string, std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>();
        if (!r) return;
        auto& [id, count, started, enemy] = *r;
        FamiliarFace face;
        face.encounter_count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, UINT32_MAX));
        face.last_started_at = started;
        if (enemy) face.last_was_enemy = *enemy != 0;
        faces[std::move(id)] = face;
    });
    return faces;
}

std::optional<ScorelineRow> scoreline_from_scoreboard(const ScoreboardMatch& match, std::string_view steam_id64) {
    auto board = read_scoreboard_lines(match.scoreboard);
    if (!board) return std::nullopt;
    auto player = std::find_if(board->begin(), board->end(),
                               [&](const ScoreboardLine& p) { return p.steam_id64 == steam_id64; });
    if (player == board->end()) return std::nullopt;
    auto self = std::find_if(board->begin(), board->end(), [](const ScoreboardLine& p) { return p.is_self; });
    if (self == board->end()) return std::nullopt;
    return ScorelineRow{match.started_at, match.map,      match.result,           player->kills,
                        player->deaths,   player->assists, player->team != self->team};
}

Result<std::vector<EncounterRow>> encounters_for_player(StatsDb& db, std::string_view steam_id64) {
    auto lock = db.lock();
    auto stmt = lock->prepare(
        "SELECT started_at, map, was_enemy, result, persona FROM encounters WHERE steam_id64 = ?1 "
        "ORDER BY started_at DESC LIMIT ?2");
    if (!stmt) return fail(stmt.error());
    if (auto st = stmt->bind_all(steam_id64, kEncountersForPlayerLimit); !st) return fail(st.error());
    std::vector<EncounterRow> rows;
    auto walked = stmt->for_each_row([&](const SqliteRow& row) {
        auto r = row.read<std::int64_t, std::optional<std::string>, std::optional<std::int64_t>,
                          std::optional<std::string>, std::optional<std::string>>();
        if (!r) return;
        auto& [started, map, enemy, result, persona] = *r;
        std::optional<bool> was_enemy;
        if (enemy) was_enemy = *enemy != 0;
        rows.push_back({started, std::move(map), was_enemy, std::move(result), std::move(persona)});
    });
    if (!walked) return fail(walked.error());
    return rows;
}

Result<std::vector<ScorelineRow>> encounters_scorelines(StatsDb& db, std::string_view steam_id64) {
    // The text compact JSON writes for the player's key and value. It is
    // looked for as a plain substring (instr), never as a LIKE pattern, so
    // '%', '_' and quotes in the argument match only themselves; the value is
    // escaped the way the stored JSON escapes it.
    const std::string needle =
        "\"steamId64\":" +
        nlohmann::json(std::string(steam_id64)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::vector<ScorelineRow> rows;
    auto lock = db.lock();
    // The matches a scoreboard lists the player in are found through the
    // player's encounters (the back-fill records every stored scoreboard's
    // players), so only the player's own matches are read, never every
    // stored scoreboard. CROSS JOIN keeps the encounters as the outer loop.
    auto stmt = lock->prepare_cached(
        "SELECT matches.map, matches.started_at, matches.result, matches.scoreboard "
        "FROM encounters CROSS JOIN matches ON matches.id = encounters.match_id "
        "WHERE encounters.steam_id64 = ?1 AND instr(matches.scoreboard, ?2) > 0 "
        "ORDER BY matches.started_at DESC LIMIT ?3");
    if (!stmt) return rows;
    if (!(*stmt)->bind_all(steam_id64, needle, kScorelinesLimit)) return rows;
    (void)(*stmt)->for_each_row([&](const SqliteRow& row) {
        auto r = row.read<std::optional<std::string>, std::int64_t, std::optional<std::string>, std::string>();
        if (!r) return;
        auto& [map, started, result, board] = *r;
        ScoreboardMatch m{std::move(map), started, std::move(result), std::move(board)};
        if (auto line = scoreline_from_scoreboard(m, steam_id64)) rows.push_back(std::move(*line));
    });
    return rows;
}

}  // namespace qivo::stats
