/*
 * Pins the layout of stats.db and what opening it does to a new, a current, an older and a blocked
 * file. Small helpers read the layout back from SQLite's own catalogue as plain strings, which are
 * compared with fixed lists of columns and indexes. The migration tests first write or alter a
 * file by hand, close that connection, and then let open_stats_db bring the file up to date. Other
 * tests check the rules the database enforces itself, such as foreign keys and single-row tables,
 * and the error text of an open that fails. A change to the layout has to be made in the expected
 * lists too, including the separate list for an upgraded old file.
 */
#include "stats/stats_db.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "stats/history.hpp"
#include "stats_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qivo::stats {
namespace {

using qivo::testing::TempDir;
using testing::StatsDbTest;

// "name|type|notnull|default|pk" for each column, in creation order.
std::vector<std::string> columns_of(SqliteConnection& conn, const std::string& table) {
    auto stmt = conn.prepare("SELECT name, type, \"notnull\", COALESCE(dflt_value, ''), pk FROM pragma_table_info(?1)");
    EXPECT_TRUE(stmt) << stmt.error();
    EXPECT_TRUE(stmt->bind(1, table));
    std::vector<std::string> out;
    while (*stmt->step()) {
        auto r = stmt->row();
        // Each text is copied into a string of its own, because SQLite's column text is valid just
        // until the next step.
        out.push_back(std::string(r.raw_text(0)) + "|" + std::string(r.raw_text(1)) + "|" +
                      std::to_string(r.raw_int64(2)) + "|" + std::string(r.raw_text(3)) + "|" +
                      std::to_string(r.raw_int64(4)));
    }
    return out;
}

// Every named index: "table|name|unique|partial|col,col".
std::vector<std::string> indexes_of(SqliteConnection& conn) {
    // Origin 'c' selects indexes made by CREATE INDEX and leaves out the automatic ones behind
    // primary keys and UNIQUE constraints. The inner query sorts by seqno so that columns are
    // joined in index order, which decides what lookups an index can serve.
    auto stmt = conn.prepare(
        "SELECT m.tbl_name, il.name, il.\"unique\", il.partial, "
        "(SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(il.name) ORDER BY seqno)) "
        "FROM sqlite_master m JOIN pragma_index_list(m.name) il "
        "WHERE m.type = 'table' AND il.origin = 'c' ORDER BY m.tbl_name, il.name");
    EXPECT_TRUE(stmt) << stmt.error();
    std::vector<std::string> out;
    while (*stmt->step()) {
        auto r = stmt->row();
        out.push_back(std::string(r.raw_text(0)) + "|" + std::string(r.raw_text(1)) + "|" +
                      std::to_string(r.raw_int64(2)) + "|" + std::to_string(r.raw_int64(3)) + "|" +
                      std::string(r.raw_text(4)));
    }
    return out;
}

std::vector<std::string> master_dump(SqliteConnection& conn) {
    // Automatic indexes have no SQL text, and joining a NULL would turn the whole line into NULL;
    // COALESCE keeps the name visible.
    auto stmt = conn.prepare("SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY name");
    std::vector<std::string> out;
    while (*stmt->step()) out.emplace_back(stmt->row().raw_text(0));
    return out;
}

std::string text_query(SqliteConnection& conn, std::string_view sql) {
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt) << stmt.error();
    EXPECT_TRUE(*stmt->step());
    return std::string(stmt->row().raw_text(0));
}

// The layout of a newly made file, built on the first call and shared after that. Columns are in
// creation order, so a new one belongs at its real place. The keys also serve all_rows as the list
// of tables to dump.
const std::map<std::string, std::vector<std::string>>& expected_tables() {
    static const std::map<std::string, std::vector<std::string>> tables = {
        {"schema_version", {"version|INTEGER|1||0"}},
        {"sessions", {"id|INTEGER|0||1", "started_at|INTEGER|1||0", "ended_at|INTEGER|0||0", "net_result|INTEGER|1|0|0"}},
        {"matches",
         {"id|INTEGER|0||1",           "map|TEXT|1||0",
          "mode|TEXT|1||0",            "started_at|INTEGER|1||0",
          "ended_at|INTEGER|0||0",     "result|TEXT|1||0",
          "score_self|INTEGER|0||0",   "score_enemy|INTEGER|0||0",
          "kills|INTEGER|1|0|0",       "deaths|INTEGER|1|0|0",
          "assists|INTEGER|1|0|0",     "mvps|INTEGER|1|0|0",
          "score|INTEGER|1|0|0",       "adr|REAL|0||0",
          "hs_pct|REAL|0||0",          "rounds_played|INTEGER|1|0|0",
          "total_dmg|INTEGER|1|0|0",   "hs_kills|INTEGER|1|0|0",
          "cs_rating|INTEGER|0||0",    "cs_rating_delta|INTEGER|0||0",
          "share_code|TEXT|0||0",      "source|TEXT|1|'gsi'|0",
          "demo_url|TEXT|0||0",        "scoreboard|TEXT|0||0",
          "region|TEXT|0||0",          "merged_from_id|INTEGER|0||0",
          "rating_delta_exact|INTEGER|0||0", "ocr_pre_rating|INTEGER|0||0",
          "ocr_confidence|INTEGER|0||0", "cs_rating_source|TEXT|0||0",
          "session_id|INTEGER|0||0",   "recorded_from_round|INTEGER|0||0",
          "recorded_kills|INTEGER|0||0", "unreadable_figures|TEXT|0||0"}},
        {"live_rank", {"id|INTEGER|0||1", "rating|INTEGER|1||0", "map|TEXT|1||0", "captured_at|INTEGER|1||0"}},
        {"scout_players",
         {"steam_id64|TEXT|0||1", "persona|TEXT|1|''|0", "avatar|TEXT|0||0", "first_seen|INTEGER|1||0",
          "last_seen|INTEGER|1||0", "encounter_count|INTEGER|1|0|0", "vac_banned|INTEGER|1|0|0",
          "game_bans|INTEGER|1|0|0", "days_since_last_ban|INTEGER|0||0", "economy_ban|INTEGER|1|0|0",
          "last_ban_check|INTEGER|0||0", "banned_after_encounter|INTEGER|1|0|0", "ban_seen_at|INTEGER|0||0",
          "justice_dismissed|INTEGER|1|0|0"}},
        {"encounters",
         {"id|INTEGER|0||1", "steam_id64|TEXT|1||0", "match_id|INTEGER|0||0", "map|TEXT|0||0",
          "started_at|INTEGER|1||0", "was_enemy|INTEGER|0||0", "result|TEXT|0||0", "persona|TEXT|0||0",
          "source|TEXT|1|'live'|0"}},
        {"meta", {"key|TEXT|0||1", "value|TEXT|1||0"}},
        {"sharecode_queue",
         {"code|TEXT|0||1", "match_id|TEXT|0||0", "resolved|INTEGER|1|0|0", "discovered_at|INTEGER|1||0",
          "resolved_at|INTEGER|0||0"}},
        {"sharecode_cursor", {"id|INTEGER|0||1", "last_code|TEXT|1||0", "updated_at|INTEGER|1||0"}},
    };
    return tables;
}

// Sorted by table and then index name, as indexes_of returns them, since the comparison depends on
// order. The flags are unique, then partial: 1|1 marks an index that forbids repeats just among
// the rows its condition covers. Where no comma ends a line, the next literal continues the same
// entry.
const std::vector<std::string> kExpectedIndexes = {
    "encounters|idx_encounters_match|0|0|match_id,steam_id64",
    "encounters|idx_encounters_player|0|0|steam_id64,started_at",
    "encounters|idx_encounters_player_match|1|1|steam_id64,match_id",
    "encounters|idx_encounters_started|0|0|started_at",
    "matches|idx_matches_map|0|0|map",
    "matches|idx_matches_map_result|0|0|map,result",
    "matches|idx_matches_map_started|0|0|map,started_at",
    "matches|idx_matches_mode_rating|0|0|mode,started_at,id,cs_rating,cs_rating_source,cs_rating_delta,ocr_pre_rating,"
    "ocr_confidence,result,rating_delta_exact",
    "matches|idx_matches_rated_started|0|1|started_at",
    "matches|idx_matches_rating|0|0|cs_rating",
    "matches|idx_matches_session|0|0|session_id",
    "matches|idx_matches_session_figures|0|0|session_id,result,kills,deaths,assists,total_dmg,rounds_played,hs_kills,"
    "recorded_kills,unreadable_figures",
    "matches|idx_matches_session_started|0|0|session_id,started_at",
    "matches|idx_matches_share_code|1|1|share_code",
    "matches|idx_matches_started|0|0|started_at",
    "sessions|idx_sessions_started|0|0|started_at",
    "sharecode_queue|idx_scq_resolved|0|0|resolved,discovered_at",
};

TEST_F(StatsDbTest, NewFileHasEveryTableColumnAndIndex) {
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "data" / "stats.db"));
    auto lock = db().lock();
    for (const auto& [table, columns] : expected_tables()) EXPECT_EQ(columns_of(*lock, table), columns) << table;
    EXPECT_EQ(indexes_of(*lock), kExpectedIndexes);

    // The loop above finds missing or changed tables; this count finds extra ones. SQLite's own
    // tables, such as the sqlite_sequence that AUTOINCREMENT brings, are not counted.
    auto tables = lock->prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    EXPECT_EQ(*tables->single_int64(), static_cast<std::int64_t>(expected_tables().size()));

    EXPECT_EQ(text_query(*lock, "PRAGMA journal_mode"), "wal");
    // SQLite keeps this setting per connection and not in the file, unlike the WAL mode checked
    // above, so each open has to switch it on again.
    auto fk = lock->prepare("PRAGMA foreign_keys");
    EXPECT_EQ(*fk->single_int64(), 1);
}

std::vector<std::string> all_rows(SqliteConnection& conn) {
    std::vector<std::string> out;
    for (const auto& [table, columns] : expected_tables()) {
        // There is no ORDER BY: the two dumps that get compared run the same query on the same
        // file, so their rows line up.
        auto stmt = conn.prepare("SELECT * FROM " + table);  // table names are the fixed list above
        while (*stmt->step()) {
            std::string line = table;
            auto r = stmt->row();
            for (int i = 0; i < r.column_count(); ++i) line += "|" + std::string(r.raw_text(i));
            out.push_back(line);
        }
    }
    return out;
}

TEST_F(StatsDbTest, SecondOpenChangesNothing) {
    const auto session = add_session(100, 200, 1);
    add_match({.map = "de_inferno", .started_at = 150, .kills = 20, .session_id = session});
    std::vector<std::string> master_before, rows_before;
    {
        // The block ends the lock before the database it belongs to is dropped below.
        auto lock = db().lock();
        master_before = master_dump(*lock);
        rows_before = all_rows(*lock);
    }
    // Lets go of the fixture's database, so the next open goes through the whole opening sequence
    // on an existing file.
    db_.reset();

    auto again = open_stats_db(dir_.path() / "data");
    ASSERT_TRUE(again) << again.error();
    auto lock = (*again)->lock();
    // Comparing the stored SQL text also catches a table or index that was dropped and made again
    // in a different form, which a check of names would miss.
    EXPECT_EQ(master_dump(*lock), master_before);
    EXPECT_EQ(all_rows(*lock), rows_before);
}

// A file made by an earlier version: `matches` without the columns that
// the migrations add.
constexpr std::string_view kOldLayout = R"sql(
CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, started_at INTEGER NOT NULL, ended_at INTEGER,
                       net_result INTEGER NOT NULL DEFAULT 0);
CREATE TABLE matches (id INTEGER PRIMARY KEY AUTOINCREMENT, map TEXT NOT NULL, mode TEXT NOT NULL,
    started_at INTEGER NOT NULL, ended_at INTEGER, result TEXT NOT NULL, score_self INTEGER, score_enemy INTEGER,
    kills INTEGER NOT NULL DEFAULT 0, deaths INTEGER NOT NULL DEFAULT 0, assists INTEGER NOT NULL DEFAULT 0,
    mvps INTEGER NOT NULL DEFAULT 0, score INTEGER NOT NULL DEFAULT 0, adr REAL, hs_pct REAL,
    session_id INTEGER REFERENCES sessions(id) ON DELETE SET NULL);
INSERT INTO sessions (started_at) VALUES (500);
INSERT INTO matches (map, mode, started_at, result, kills, deaths, session_id)
    VALUES ('de_nuke', 'competitive', 600, 'loss', 11, 17, 1);
)sql";

// Creates stats.db with the given SQL alone, without any of the steps of open_stats_db. The
// connection closes on return, so the later open finds no other user of the file. An existing
// folder is fine.
void write_fixture(const std::filesystem::path& dir, std::string_view sql) {
    std::filesystem::create_directories(dir);
    auto conn = SqliteConnection::open(dir / "stats.db", SqliteOpen::read_write | SqliteOpen::create);
    ASSERT_TRUE(conn) << conn.error();
    auto st = conn->exec(sql);
    ASSERT_TRUE(st) << st.error();
}

TEST(StatsDbMigration, OlderFileGainsTheMigratedColumnsWithTheirDefaults) {
    TempDir dir;
    write_fixture(dir.path(), kOldLayout);

    auto db = open_stats_db(dir.path());
    ASSERT_TRUE(db) << db.error();
    auto lock = (*db)->lock();

    // The old columns keep their places and the migrated ones follow in
    // migration order; session_id stays where the old file had it.
    const std::vector<std::string> expected = {
        "id|INTEGER|0||1",           "map|TEXT|1||0",           "mode|TEXT|1||0",
        "started_at|INTEGER|1||0",   "ended_at|INTEGER|0||0",   "result|TEXT|1||0",
        "score_self|INTEGER|0||0",   "score_enemy|INTEGER|0||0", "kills|INTEGER|1|0|0",
        "deaths|INTEGER|1|0|0",      "assists|INTEGER|1|0|0",   "mvps|INTEGER|1|0|0",
        "score|INTEGER|1|0|0",       "adr|REAL|0||0",           "hs_pct|REAL|0||0",
        "session_id|INTEGER|0||0",   "rounds_played|INTEGER|1|0|0", "total_dmg|INTEGER|1|0|0",
        "hs_kills|INTEGER|1|0|0",    "cs_rating|INTEGER|0||0",  "cs_rating_delta|INTEGER|0||0",
        "share_code|TEXT|0||0",      "source|TEXT|1|'gsi'|0",   "demo_url|TEXT|0||0",
        "scoreboard|TEXT|0||0",      "region|TEXT|0||0",        "merged_from_id|INTEGER|0||0",
        "rating_delta_exact|INTEGER|0||0", "ocr_pre_rating|INTEGER|0||0", "ocr_confidence|INTEGER|0||0",
        "cs_rating_source|TEXT|0||0", "recorded_from_round|INTEGER|0||0", "recorded_kills|INTEGER|0||0",
        "unreadable_figures|TEXT|0||0",
    };
    // SQLite appends an added column at the end of the table. session_id therefore stands 16th
    // here but near the end in a new file, so a query on matches must go by column name, not by
    // position.
    EXPECT_EQ(columns_of(*lock, "matches"), expected);
    // Whatever its age, the file ends up with the same indexes as a new one.
    EXPECT_EQ(indexes_of(*lock), kExpectedIndexes);

    // The fifth value joins all the nullable new columns with AND, so it is 1 only if each of them
    // is NULL. The first four must hold their declared defaults, as NOT NULL columns added to a
    // table that already has rows.
    auto row = lock->prepare(
        "SELECT source, rounds_played, total_dmg, hs_kills, cs_rating IS NULL AND cs_rating_delta IS NULL AND "
        "share_code IS NULL AND demo_url IS NULL AND scoreboard IS NULL AND region IS NULL AND merged_from_id IS NULL "
        "AND rating_delta_exact IS NULL AND ocr_pre_rating IS NULL AND ocr_confidence IS NULL AND "
        "cs_rating_source IS NULL AND recorded_from_round IS NULL AND recorded_kills IS NULL AND "
        "unreadable_figures IS NULL FROM matches");
    ASSERT_TRUE(*row->step());
    EXPECT_EQ(row->row().raw_text(0), "gsi");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(*row->row().int64(i), 0) << i;
    EXPECT_EQ(*row->row().int64(4), 1);
    // Ends the read that this statement still has open before the same connection is used for the
    // history page.
    row->reset();

    // The old row reads as a whole match.
    auto page = history_page(*lock, 10, 0, std::nullopt);
    ASSERT_TRUE(page) << page.error();
    // The page is read through the normal path, which shows that the filled-in defaults are enough
    // for a match stored before those columns existed.
    ASSERT_EQ(page->items.size(), 1u);
    EXPECT_EQ(page->items[0].source, "gsi");
    EXPECT_EQ(page->items[0].kills, 11);
    EXPECT_EQ(page->items[0].session_id, 1);
    EXPECT_EQ(page->items[0].recorded_from_round, std::nullopt) << "an old row is a whole match";
    EXPECT_EQ(page->items[0].unreadable_figures, std::nullopt);
}

TEST(StatsDbMigration, RepeatedShareCodesLeaveTheFileOpenableWithoutTheUniqueIndex) {
    TempDir dir;
    write_fixture(dir.path(), std::string(kOldLayout) + R"sql(
ALTER TABLE matches ADD COLUMN share_code TEXT;
INSERT INTO matches (map, mode, started_at, result, share_code) VALUES ('de_anubis', 'premier', 700, 'win', 'CSGO-AAAA');
INSERT INTO matches (map, mode, started_at, result, share_code) VALUES ('de_anubis', 'premier', 800, 'win', 'CSGO-AAAA');
)sql");

    // The second round opens a file that is already migrated but still lacks the index, so the
    // attempt to create it meets the same repeated codes again. That must not fail the open
    // either.
    for (int start = 0; start < 2; ++start) {
        auto db = open_stats_db(dir.path());
        ASSERT_TRUE(db) << db.error();
        auto lock = (*db)->lock();
        auto idx = lock->prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_matches_share_code'");
        // Two rows share 'CSGO-AAAA', so a unique index over the codes can't be built. The rows
        // are kept and the index is left out.
        EXPECT_EQ(*idx->single_int64(), 0);
        // The migrations after the share code column still ran.
        const auto columns = columns_of(*lock, "matches");
        // The last of the migrated columns. Its presence shows that the steps after the refused
        // index were not cut short.
        EXPECT_EQ(columns.back(), "unreadable_figures|TEXT|0||0");
        auto shares = lock->prepare("SELECT COUNT(*) FROM sharecode_queue");
        EXPECT_EQ(*shares->single_int64(), 0);
    }
}

TEST(StatsDbMigration, AFailureOtherThanAnExistingColumnFailsTheOpen) {
    TempDir dir;
    {
        // A file that lacks one migrated column, so only that step writes.
        auto db = open_stats_db(dir.path());
        ASSERT_TRUE(db) << db.error();
        auto lock = (*db)->lock();
        // The next open now has a column to add and so needs the write lock. The block then closes
        // this database, leaving no connection of its own in the way.
        ASSERT_TRUE(lock->exec("ALTER TABLE matches DROP COLUMN region"));
    }
    // Another program holds the write lock for longer than the open waits.
    auto other = SqliteConnection::open(dir / "stats.db", SqliteOpen::read_write);
    ASSERT_TRUE(other) << other.error();
    // IMMEDIATE takes the write lock at once instead of at the first write. Under WAL, other
    // connections can still read, so it is the open's attempt to write that runs into it.
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    // The second argument limits how long the open waits for the lock; a small value keeps the
    // test short.
    auto refused = open_stats_db(dir.path(), 20);
    ASSERT_FALSE(refused);
    // SQLite's own text for a busy database. If this error were passed over like that of a column
    // that already exists, the open would succeed with region still missing.
    EXPECT_EQ(refused.error(), "database is locked");

    ASSERT_TRUE(other->exec("ROLLBACK"));
    // The refused open left the file usable: once the lock is gone, the same call succeeds.
    auto opened = open_stats_db(dir.path(), 20);
    ASSERT_TRUE(opened) << opened.error();
    auto lock = (*opened)->lock();
    // Added again by the migration, so it now stands last and not at its former place.
    EXPECT_EQ(columns_of(*lock, "matches").back(), "region|TEXT|0||0");
}

TEST_F(StatsDbTest, DeletingRowsNullsTheirReferences) {
    const auto session = add_session(100);
    const auto first = add_match({.session_id = session});
    const auto second = add_match({.session_id = session});

    auto lock = db().lock();
    // Refers to the first match, which the next step deletes.
    auto enc = lock->prepare("INSERT INTO encounters (steam_id64, match_id, started_at) VALUES ('76561198000000001', ?1, 100)");
    ASSERT_TRUE(enc->bind(1, first));
    ASSERT_TRUE(enc->run());

    auto del = lock->prepare("DELETE FROM matches WHERE id = ?1");
    ASSERT_TRUE(del->bind(1, first));
    ASSERT_TRUE(del->run());
    auto orphan_enc = lock->prepare("SELECT COUNT(*) FROM encounters WHERE match_id IS NULL");
    // The encounter outlives its match and loses just the reference. This happens inside SQLite
    // and depends on foreign keys being enforced on this connection.
    EXPECT_EQ(*orphan_enc->single_int64(), 1);

    // Removes the session that the second match still points to; the first match is gone by now.
    ASSERT_TRUE(lock->exec("DELETE FROM sessions"));
    auto orphan_match = lock->prepare("SELECT session_id IS NULL FROM matches WHERE id = ?1");
    ASSERT_TRUE(orphan_match->bind(1, second));
    // The match is still there, with no session. Deleting a session must not delete the history
    // recorded under it.
    EXPECT_EQ(*orphan_match->single_int64(), 1);
}

TEST_F(StatsDbTest, ForeignKeysAndSingleRowTablesAreEnforced) {
    auto lock = db().lock();
    struct Case {
        std::string_view sql;
        bool accepted;
    };
    // The cases run in order on one database. Each single-row table accepts id 1 and refuses
    // another id (2 or 0) with values that are otherwise the same, so the id alone causes the
    // refusal. The last two refer to a session and a match with id 99, which do not exist.
    const Case cases[] = {
        {"INSERT INTO live_rank (id, rating, map, captured_at) VALUES (1, 15000, 'de_dust2', 10)", true},
        {"INSERT INTO live_rank (id, rating, map, captured_at) VALUES (2, 15000, 'de_dust2', 10)", false},
        {"INSERT INTO sharecode_cursor (id, last_code, updated_at) VALUES (1, 'CSGO-x', 10)", true},
        {"INSERT INTO sharecode_cursor (id, last_code, updated_at) VALUES (0, 'CSGO-x', 10)", false},
        {"INSERT INTO matches (map, mode, started_at, result, session_id) VALUES ('m', 'x', 1, 'win', 99)", false},
        {"INSERT INTO encounters (steam_id64, match_id, started_at) VALUES ('s', 99, 1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(lock->exec(c.sql)), c.accepted) << c.sql;
}

TEST(StatsDbOpen, FailuresCarryTheErrorText) {
    TempDir dir;
    {
        // The temporary stream is destroyed at the end of this statement, so the file is written
        // and closed before the cases run.
        std::ofstream(dir / "plain-file") << "not a folder";
    }
    // A folder stands where the database file should be: creating the parent succeeds, and the
    // failure comes from SQLite.
    std::filesystem::create_directories(dir / "db-is-a-folder" / "stats.db");

    struct Case {
        std::filesystem::path folder;
        std::string error;
    };
    // The first two fail before SQLite is involved, once with the plain file as a parent and once
    // as the folder itself. Their expected text is built from the error code, so it follows the
    // platform's wording.
    const Case cases[] = {
        // A regular file in the way of the folder.
        {dir / "plain-file" / "data", os_error_text(ENOTDIR)},
        {dir / "plain-file", os_error_text(ENOTDIR)},
        // The folder is fine but SQLite cannot open the file.
        {dir / "db-is-a-folder", "unable to open database file"},
    };
    for (const auto& c : cases) {
        auto db = open_stats_db(c.folder);
        // Stops here if an open succeeds, because the next line reads the error, which a
        // successful result does not have.
        ASSERT_FALSE(db) << c.folder;
        EXPECT_EQ(db.error(), c.error) << c.folder;
    }
}

}  // namespace
}  // namespace qivo::stats
