/*
 * Holds the SQL that lays out the statistics database as constants, handed out by four functions
 * that run nothing themselves. The caller runs the base tables first, then the migrations one by
 * one, then the read-model indexes, which name columns that the migrations add. The statements can
 * be repeated on a file that already has them, apart from the ADD COLUMN ones, whose
 * duplicate-column failure the caller has to accept.
 */
#include "stats/schema.hpp"

#include <array>

namespace qivo::stats {

namespace {

// CREATE TABLE IF NOT EXISTS looks at the name alone, so a column added here reaches new files
// only; an existing file needs an entry in kMigrations too. CHECK (id = 1) keeps live_rank to a
// single row. The unique index on encounters allows a player once per match, while rows without a
// match may repeat: deleting a match sets match_id to NULL, which takes its rows out of that
// index. SQLite carries out ON DELETE SET NULL only on connections with foreign keys switched on.
constexpr std::string_view kStatsSchema = R"sql(
CREATE TABLE IF NOT EXISTS schema_version (
    version INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_at INTEGER NOT NULL,
    ended_at INTEGER,
    net_result INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS matches (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    map TEXT NOT NULL,
    mode TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    ended_at INTEGER,
    result TEXT NOT NULL,
    score_self INTEGER,
    score_enemy INTEGER,
    kills INTEGER NOT NULL DEFAULT 0,
    deaths INTEGER NOT NULL DEFAULT 0,
    assists INTEGER NOT NULL DEFAULT 0,
    mvps INTEGER NOT NULL DEFAULT 0,
    score INTEGER NOT NULL DEFAULT 0,
    adr REAL,
    hs_pct REAL,
    rounds_played INTEGER NOT NULL DEFAULT 0,
    total_dmg INTEGER NOT NULL DEFAULT 0,
    hs_kills INTEGER NOT NULL DEFAULT 0,
    cs_rating INTEGER,
    cs_rating_delta INTEGER,
    share_code TEXT,
    source TEXT NOT NULL DEFAULT 'gsi',
    demo_url TEXT,
    scoreboard TEXT,
    region TEXT,
    merged_from_id INTEGER,
    rating_delta_exact INTEGER,
    ocr_pre_rating INTEGER,
    ocr_confidence INTEGER,
    cs_rating_source TEXT,
    session_id INTEGER REFERENCES sessions(id) ON DELETE SET NULL
);

CREATE INDEX IF NOT EXISTS idx_matches_started ON matches(started_at);
CREATE INDEX IF NOT EXISTS idx_matches_map ON matches(map);
CREATE INDEX IF NOT EXISTS idx_matches_session ON matches(session_id);
CREATE INDEX IF NOT EXISTS idx_sessions_started ON sessions(started_at);

CREATE TABLE IF NOT EXISTS live_rank (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    rating INTEGER NOT NULL,
    map TEXT NOT NULL,
    captured_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS scout_players (
    steam_id64 TEXT PRIMARY KEY,
    persona TEXT NOT NULL DEFAULT '',
    avatar TEXT,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    encounter_count INTEGER NOT NULL DEFAULT 0,
    vac_banned INTEGER NOT NULL DEFAULT 0,
    game_bans INTEGER NOT NULL DEFAULT 0,
    days_since_last_ban INTEGER,
    economy_ban INTEGER NOT NULL DEFAULT 0,
    last_ban_check INTEGER,
    banned_after_encounter INTEGER NOT NULL DEFAULT 0,
    ban_seen_at INTEGER,
    justice_dismissed INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS encounters (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    steam_id64 TEXT NOT NULL,
    match_id INTEGER REFERENCES matches(id) ON DELETE SET NULL,
    map TEXT,
    started_at INTEGER NOT NULL,
    was_enemy INTEGER,
    result TEXT,
    persona TEXT,
    source TEXT NOT NULL DEFAULT 'live'
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_encounters_player_match
    ON encounters(steam_id64, match_id) WHERE match_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_encounters_player ON encounters(steam_id64, started_at);
CREATE INDEX IF NOT EXISTS idx_encounters_started ON encounters(started_at);

CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

// Order matters: the share_code column must exist before the unique index on it. The first fifteen
// columns are also in the base script, so on a new file those statements fail as duplicates, while
// the last three columns come from here alone. SQLite appends an added column to the end of the
// table, so column positions can differ between files. The size 19 has to grow with the list: too
// large a number leaves empty statements at the end, too small a one does not compile.
constexpr std::array<std::string_view, 19> kMigrations = {
    "ALTER TABLE matches ADD COLUMN rounds_played INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE matches ADD COLUMN total_dmg INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE matches ADD COLUMN hs_kills INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE matches ADD COLUMN cs_rating INTEGER",
    "ALTER TABLE matches ADD COLUMN cs_rating_delta INTEGER",
    "ALTER TABLE matches ADD COLUMN share_code TEXT",
    "ALTER TABLE matches ADD COLUMN source TEXT NOT NULL DEFAULT 'gsi'",
    "ALTER TABLE matches ADD COLUMN demo_url TEXT",
    "ALTER TABLE matches ADD COLUMN scoreboard TEXT",
    "ALTER TABLE matches ADD COLUMN region TEXT",
    "ALTER TABLE matches ADD COLUMN merged_from_id INTEGER",
    "ALTER TABLE matches ADD COLUMN rating_delta_exact INTEGER",
    "ALTER TABLE matches ADD COLUMN ocr_pre_rating INTEGER",
    "ALTER TABLE matches ADD COLUMN ocr_confidence INTEGER",
    "ALTER TABLE matches ADD COLUMN cs_rating_source TEXT",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_matches_share_code ON matches(share_code) WHERE share_code IS NOT NULL",
    // A match recorded from the game's posts: the first round the recording
    // saw when it joined the match late, and the kills of the recorded
    // rounds (NULL: the whole match, and every row stored before these
    // columns); the figures the posts sent that no match can hold (NULL:
    // none).
    "ALTER TABLE matches ADD COLUMN recorded_from_round INTEGER",
    "ALTER TABLE matches ADD COLUMN recorded_kills INTEGER",
    "ALTER TABLE matches ADD COLUMN unreadable_figures TEXT",
};

// The indexes the read models need (history pages, session and all-time
// totals, map figures, ratings; the rating reconciliation reads its columns
// from its own index alone, never from the rows, whose stored scoreboards
// lie before those columns). Created after the migrations, since they
// name migrated columns; tables stay as they are, so older and newer
// programs open the file all the same.
constexpr std::string_view kReadModelIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_matches_session_started ON matches(session_id, started_at);
DROP INDEX IF EXISTS idx_matches_session_totals;
CREATE INDEX IF NOT EXISTS idx_matches_session_figures
    ON matches(session_id, result, kills, deaths, assists, total_dmg, rounds_played, hs_kills, recorded_kills,
               unreadable_figures);
CREATE INDEX IF NOT EXISTS idx_matches_map_started ON matches(map, started_at);
CREATE INDEX IF NOT EXISTS idx_matches_map_result ON matches(map, result);
CREATE INDEX IF NOT EXISTS idx_matches_rating ON matches(cs_rating);
CREATE INDEX IF NOT EXISTS idx_matches_rated_started ON matches(started_at) WHERE cs_rating IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_encounters_match ON encounters(match_id, steam_id64);
CREATE INDEX IF NOT EXISTS idx_matches_mode_rating
    ON matches(mode, started_at, id, cs_rating, cs_rating_source, cs_rating_delta, ocr_pre_rating, ocr_confidence,
               result, rating_delta_exact);
)sql";

// The primary key lets a share code into the queue once, and the index serves reading one resolved
// state in order of discovery. sharecode_cursor can hold one row at most. match_id is text without
// a reference to matches, unlike the integer match_id of encounters.
constexpr std::string_view kSharecodeSchema = R"sql(
CREATE TABLE IF NOT EXISTS sharecode_queue (
    code TEXT PRIMARY KEY,
    match_id TEXT,
    resolved INTEGER NOT NULL DEFAULT 0,
    discovered_at INTEGER NOT NULL,
    resolved_at INTEGER
);

CREATE INDEX IF NOT EXISTS idx_scq_resolved ON sharecode_queue(resolved, discovered_at);

CREATE TABLE IF NOT EXISTS sharecode_cursor (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    last_code TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
)sql";

}  // namespace

// The view points at a literal that lives as long as the program. The text holds many statements,
// so it has to be run as a script, not prepared as one statement.
std::string_view stats_schema_script() { return kStatsSchema; }

// Kept as separate statements because a script stops at its first error, and an expected duplicate
// column would then block everything after it.
std::span<const std::string_view> stats_migration_statements() { return kMigrations; }

// Also drops idx_matches_session_totals. IF NOT EXISTS goes by the name, so a changed column list
// needs a new index name to reach existing files.
std::string_view read_model_index_script() { return kReadModelIndexes; }

std::string_view sharecode_schema_script() { return kSharecodeSchema; }

}  // namespace qivo::stats
