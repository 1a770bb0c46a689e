/*
 * Checks how stored matches come back as pages of history: their order, filter and paging, how
 * column values become MatchRow fields, and what happens to rows and scoreboards that do not read.
 * Most tests insert rows with add_match, bend them with raw SQL through exec where needed, and
 * read them back with stats_get_history. A damaged row does not fail the page: it drops out of
 * items but still counts in total and in unreadable. The last test builds its own database file,
 * because it needs a kills column that accepts NULL.
 */
#include "stats/history.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stats_fixture.hpp"
#include "support/temp_dir.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::stats {
namespace {

using testing::StatsDbTest;

std::vector<std::int64_t> ids_of(const HistoryPage& page) {
    std::vector<std::int64_t> ids;
    for (const auto& m : page.items) ids.push_back(m.id);
    return ids;
}

// Having no rows is an ordinary answer, not an error: the result holds a page with an empty list
// and a total of 0.
TEST_F(StatsDbTest, HistoryOfAnEmptyDatabase) {
    auto page = stats_get_history(db(), 20, 0, std::nullopt);
    ASSERT_TRUE(page) << page.error();
    EXPECT_TRUE(page->items.empty());
    EXPECT_EQ(page->total, 0);
}

TEST_F(StatsDbTest, HistoryPagesNewestFirstWithTheFilterAndPagingOfTheQuery) {
    // ids 1..5; 2 and 3 start at the same second.
    add_match({.map = "de_mirage", .started_at = 100});
    add_match({.map = "de_mirage", .started_at = 300});
    add_match({.map = "de_nuke", .started_at = 300});
    add_match({.map = "de_mirage", .started_at = 400});
    // Inserted last but neither newest nor oldest, so id order and start order differ and a sort
    // by id alone would fail the cases below.
    add_match({.map = "de_nuke", .started_at = 200});

    struct Case {
        const char* what;
        std::int64_t limit;
        std::int64_t offset;
        std::optional<std::string> filter;
        std::vector<std::int64_t> ids;
        // Counts the matches that pass the filter, whatever limit and offset cut away; a page past
        // the end still reports it.
        std::int64_t total;
    };
    // By start time, then id, both descending, the five matches stand as 4, 3, 2, 5, 1. Limit 3
    // with offset 3 therefore leaves 5 and 1, and limit -1 with offset 1 drops just the 4. With
    // the de_mirage filter the order is 4, 2, 1, so limit 1 with offset 1 gives 2 while the total
    // stays 3.
    const Case cases[] = {
        {"first page; equal start: higher id first", 3, 0, std::nullopt, {4, 3, 2}, 5},
        {"second page", 3, 3, std::nullopt, {5, 1}, 5},
        {"offset at total", 3, 5, std::nullopt, {}, 5},
        {"offset past total", 3, 50, std::nullopt, {}, 5},
        {"negative limit: no limit", -1, 1, std::nullopt, {3, 2, 5, 1}, 5},
        {"negative offset: from the start", 2, -4, std::nullopt, {4, 3}, 5},
        {"one map", 10, 0, "de_mirage", {4, 2, 1}, 3},
        {"one map, paged", 1, 1, "de_mirage", {2}, 3},
        {"empty filter selects only empty names", 10, 0, "", {}, 0},
        {"filter is case-sensitive", 10, 0, "DE_MIRAGE", {}, 0},
        {"filter is not a pattern", 10, 0, "de_%", {}, 0},
    };
    for (const auto& c : cases) {
        auto page = stats_get_history(db(), c.limit, c.offset, c.filter);
        ASSERT_TRUE(page) << c.what << ": " << page.error();
        EXPECT_EQ(ids_of(*page), c.ids) << c.what;
        EXPECT_EQ(page->total, c.total) << c.what;
    }
}

TEST_F(StatsDbTest, MatchRowReadsEveryColumnAsStored) {
    // The session must exist first, because the match row below refers to its id.
    const auto session = add_session(50);
    const std::vector<stats::ScoreboardPlayer> board = {
        {.account_id = 7, .steam_id64 = "76561197960265735", .team = 1, .is_self = true, .name = "me",
         .kills = 20, .deaths = 10, .assists = 3, .hs_kills = 9, .mvps = 2, .score = 44, .avatar = std::nullopt,
         .rounds = {{2, false}, {0, true}}},
    };
    add_match({.map = "de_ancient",
               .mode = "premier",
               .started_at = 1000,
               .ended_at = 2500,
               .result = "loss",
               .score_self = 11,
               .score_enemy = 13,
               .kills = 20,
               .deaths = 10,
               .assists = 3,
               .mvps = 2,
               .score = 44,
               .adr = 81.5,
               .hs_pct = 45.0,
               .cs_rating = 15321,
               .cs_rating_delta = -87,
               .scoreboard = stats::scoreboard_to_json(board),
               .session_id = session});
    // Sets columns the add_match call above leaves alone. There is no WHERE clause, which is fine
    // while the table holds this single match.
    exec("UPDATE matches SET rating_delta_exact = 1, cs_rating_source = 'gc', ocr_pre_rating = 15400, "
         "ocr_confidence = 95, demo_url = 'http://replay/1.dem.bz2', region = 'eu', share_code = 'CSGO-1', "
         "merged_from_id = 9");

    auto page = stats_get_history(db(), 1, 0, std::nullopt);
    ASSERT_TRUE(page) << page.error();
    // Stops the test here on a wrong size, since the next line takes a reference to the first
    // item.
    ASSERT_EQ(page->items.size(), 1u);
    const MatchRow& m = page->items[0];
    EXPECT_EQ(m.id, 1);
    EXPECT_EQ(m.map, "de_ancient");
    EXPECT_EQ(m.mode, "premier");
    EXPECT_EQ(m.started_at, 1000);
    EXPECT_EQ(m.ended_at, 2500);
    EXPECT_EQ(m.result, "loss");
    EXPECT_EQ(m.score_self, 11);
    EXPECT_EQ(m.score_enemy, 13);
    EXPECT_EQ(m.kills, 20);
    EXPECT_EQ(m.deaths, 10);
    EXPECT_EQ(m.assists, 3);
    EXPECT_EQ(m.mvps, 2);
    EXPECT_EQ(m.score, 44);
    // Exact comparison of doubles works because 81.5 and 45.0 have exact binary forms, so storing
    // and reading them loses nothing.
    EXPECT_EQ(m.adr, 81.5);
    EXPECT_EQ(m.hs_pct, 45.0);
    EXPECT_EQ(m.cs_rating, 15321);
    EXPECT_EQ(m.cs_rating_delta, -87);
    // Not set by this test: the value comes from the way the row was inserted.
    EXPECT_EQ(m.source, "gsi");
    EXPECT_EQ(m.rating_exact, true);
    EXPECT_EQ(m.cs_rating_source, "gc");
    EXPECT_EQ(m.ocr_pre_rating, 15400);
    EXPECT_EQ(m.ocr_confidence, 95);
    EXPECT_EQ(m.demo_url, "http://replay/1.dem.bz2");
    EXPECT_EQ(m.region, "eu");
    ASSERT_TRUE(m.scoreboard);
    EXPECT_EQ(m.scoreboard->lines(), board);
    EXPECT_EQ(m.session_id, session);
}

// Compares the page's JSON byte for byte with text assembled here from separately parsed
// scoreboards, so a shortcut for stored text may not change the output, whatever the spelling of
// that text.
TEST_F(StatsDbTest, HistoryHandsStoredScoreboardsOnAsWritingTheirLinesGives) {
    const std::vector<stats::ScoreboardPlayer> board = {
        {.account_id = 7, .steam_id64 = "76561197960265735", .team = 2, .is_self = true, .name = "m\u00e9 \"q\"\t",
         .kills = 20, .deaths = -1, .assists = 0, .hs_kills = 0, .mvps = 0, .score = 0, .avatar = std::nullopt,
         .rounds = {{2, false}, {5, true}}},
        {.account_id = 8, .steam_id64 = "76561197960265736", .team = 3, .is_self = false, .name = std::nullopt,
         .kills = 0, .deaths = 0, .assists = 0, .hs_kills = 0, .mvps = 0, .score = 0, .avatar = "https://a/b.png",
         .rounds = {}},
    };
    const std::string written = stats::scoreboard_to_json(board);
    std::string spaced = written;  // the same lines in another spelling
    // Adds a space after each comma and resumes two characters on, past the comma and the new
    // space: "1,2,3" becomes "1, 2,3" and then "1, 2, 3". No string in the board contains a comma,
    // so the values stay the same.
    for (std::size_t at = spaced.find(','); at != std::string::npos; at = spaced.find(',', at + 2))
        spaced.insert(at + 1, " ");
    std::string reordered = written;  // a key out of its place
    // The 22 is the length of the searched text. If the writer stopped putting team directly
    // before isSelf, find would return npos and replace would throw, so the test cannot pass
    // without the reordering.
    reordered.replace(reordered.find(R"("team":2,"isSelf":true)"), 22, R"("isSelf":true,"team":2)");
    const std::optional<std::string> stored[] = {written, spaced, reordered, std::string("[]"),
                                                 std::string("not json"), std::nullopt};
    // Equal start times leave the id to decide the order, so the page runs through the stored
    // texts backwards.
    for (const auto& text : stored) add_match({.started_at = 100, .scoreboard = text});

    auto page = stats_get_history(db(), -1, 0, std::nullopt);
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->items.size(), std::size(stored));

    // Each item as written with the scoreboard read from its stored text and
    // written the ordinary way.
    std::string expected = R"({"items":[)";
    for (std::size_t i = 0; i < page->items.size(); ++i) {
        // A copy without its scoreboard supplies the other fields as the writer gives them; the
        // board is spliced in below.
        MatchRow bare = page->items[i];
        bare.scoreboard.reset();
        std::string item = write_json_text(bare);
        // With six texts, item 0 belongs to stored[5] and item 5 to stored[0].
        const auto& text = stored[std::size(stored) - 1 - i];  // newest (highest id) first
        const auto lines = text ? stats::parse_scoreboard(*text) : std::nullopt;
        // Tests whether the text parsed, not whether it has lines, so a parsed empty board is
        // still written as a list. A missing or unparsable one keeps the null.
        if (lines) {
            const std::string null_board = R"("scoreboard":null)";
            item.replace(item.find(null_board), null_board.size(), R"("scoreboard":)" + write_json_text(*lines));
        }
        expected += (i ? "," : "") + item;
    }
    // The row whose scoreboard is not JSON is among the six and does not raise unreadable: a bad
    // scoreboard costs the row its board, not its place on the page.
    expected += R"(],"total":6,"unreadable":0,"unreadableReason":null,"waiting":[]})";
    EXPECT_EQ(write_json_text(*page), expected);
}

// SQLite keeps a value its column's affinity cannot convert, such as text in a number column, so
// these updates succeed and the wrong types reach the reader. Flags and scoreboards are read
// leniently; a wrong type in the other columns tried here rejects the row.
TEST_F(StatsDbTest, MatchRowTypeRules) {
    // Each case changes one stored value of a plain match with the SQL
    // given; `readable` says whether the row still reads.
    struct Case {
        const char* update;
        bool readable;
        // Null for the unreadable cases, which have no row to look at; the loop calls it just for
        // readable ones.
        void (*check)(const MatchRow&);
    };
    const Case cases[] = {
        {"UPDATE matches SET rating_delta_exact = 5", true, [](const MatchRow& m) { EXPECT_EQ(m.rating_exact, true); }},
        {"UPDATE matches SET rating_delta_exact = 0", true, [](const MatchRow& m) { EXPECT_EQ(m.rating_exact, false); }},
        {"UPDATE matches SET rating_delta_exact = NULL", true,
         [](const MatchRow& m) { EXPECT_EQ(m.rating_exact, std::nullopt); }},
        {"UPDATE matches SET adr = CAST(87 AS INTEGER)", true, [](const MatchRow& m) { EXPECT_EQ(m.adr, 87.0); }},
        {"UPDATE matches SET scoreboard = 'not json'", true,
         [](const MatchRow& m) {
             EXPECT_EQ(m.scoreboard, std::nullopt);
             EXPECT_TRUE(m.scoreboard_unreadable) << "a scoreboard that does not read is said, not taken for none";
             // The remaining columns must survive a bad scoreboard.
             EXPECT_EQ(m.map, "de_mirage");
             EXPECT_EQ(m.kills, 5);
         }},
        {"UPDATE matches SET scoreboard = x'41'", true, [](const MatchRow& m) { EXPECT_TRUE(m.scoreboard_unreadable); }},
        {"UPDATE matches SET scoreboard = ''", true, [](const MatchRow& m) {
             EXPECT_EQ(m.scoreboard, std::nullopt);
             EXPECT_EQ(m.scoreboard_unreadable, std::nullopt);
         }},
        {"UPDATE matches SET scoreboard = '[]'", true,
         [](const MatchRow& m) { EXPECT_EQ(m.scoreboard, stats::StoredScoreboard(std::vector<stats::ScoreboardPlayer>{})); }},
        {"UPDATE matches SET kills = 'many'", false, nullptr},
        {"UPDATE matches SET kills = 2.5", false, nullptr},
        {"UPDATE matches SET map = x'41'", false, nullptr},
        {"UPDATE matches SET map = CAST(x'c328' AS TEXT)", false, nullptr},
        {"UPDATE matches SET score_self = 'x'", false, nullptr},
        {"UPDATE matches SET score_self = 1.5", false, nullptr},
        {"UPDATE matches SET adr = 'x'", false, nullptr},
        {"UPDATE matches SET region = x'41'", false, nullptr},
        {"UPDATE matches SET source = x'00'", false, nullptr},
    };
    for (const auto& c : cases) {
        // Starts from an empty table, so the damage of the previous case is gone and the total is
        // 1 each time.
        exec("DELETE FROM matches");
        add_match({.kills = 5});
        exec(c.update);
        auto page = stats_get_history(db(), 10, 0, std::nullopt);
        ASSERT_TRUE(page) << c.update << ": " << page.error();
        // Total includes the row that could not be read, so it can exceed the number of items.
        EXPECT_EQ(page->total, 1) << c.update;
        // Must stop the test on a mismatch, because check is handed the first item below.
        ASSERT_EQ(page->items.size(), c.readable ? 1u : 0u) << c.update;
        // A row left out is counted and its reason kept, for the page to say.
        EXPECT_EQ(page->unreadable, c.readable ? 0 : 1) << c.update;
        EXPECT_EQ(page->unreadable_reason.has_value(), !c.readable) << c.update;
        if (c.readable) c.check(page->items[0]);
    }
}

TEST(MatchRowForeignFile, RowWithANullCounterIsLeftOutButCounted) {
    // Declared before the database handle, so it is destroyed after it and the folder outlives the
    // open file.
    qivo::testing::TempDir dir;
    {
        // The inner scope closes this connection before open_stats_db opens the folder.
        auto conn = SqliteConnection::open(dir / "stats.db", SqliteOpen::read_write | SqliteOpen::create);
        ASSERT_TRUE(conn);
        // These tables lack columns that MatchRow has fields for, such as region and scoreboard,
        // and row b must still read after open_stats_db. Here kills has no NOT NULL, so row a can
        // hold the null that makes it unreadable.
        ASSERT_TRUE(conn->exec(
            "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, started_at INTEGER NOT NULL, "
            "ended_at INTEGER, net_result INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE matches (id INTEGER PRIMARY KEY AUTOINCREMENT, map TEXT NOT NULL, mode TEXT NOT NULL, "
            "started_at INTEGER NOT NULL, ended_at INTEGER, result TEXT NOT NULL, score_self INTEGER, "
            "score_enemy INTEGER, kills INTEGER, deaths INTEGER NOT NULL DEFAULT 0, assists INTEGER NOT NULL DEFAULT 0, "
            "mvps INTEGER NOT NULL DEFAULT 0, score INTEGER NOT NULL DEFAULT 0, adr REAL, hs_pct REAL, "
            "session_id INTEGER REFERENCES sessions(id) ON DELETE SET NULL);"
            "INSERT INTO matches (map, mode, started_at, result, kills) VALUES ('a', 'premier', 1, 'win', NULL);"
            "INSERT INTO matches (map, mode, started_at, result, kills) VALUES ('b', 'premier', 2, 'win', 3);"));
    }
    auto db = open_stats_db(dir.path());
    ASSERT_TRUE(db) << db.error();
    auto page = stats_get_history(**db, 10, 0, std::nullopt);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->total, 2);
    ASSERT_EQ(page->items.size(), 1u);
    EXPECT_EQ(page->items[0].map, "b");
    EXPECT_EQ(page->unreadable, 1);
    // The value_or turns a missing reason into a plain test failure instead of an access to an
    // empty optional.
    EXPECT_NE(page->unreadable_reason.value_or("").find("kills"), std::string::npos);

    // The read error names the column that failed.
    auto lock = (*db)->lock();
    auto stmt = lock->prepare("SELECT * FROM matches WHERE map = 'a'");
    // The step has to come first: it moves the statement onto the row that row() then hands to the
    // reader.
    ASSERT_TRUE(*stmt->step());
    auto row = read_match_row(stmt->row());
    ASSERT_FALSE(row);
    EXPECT_NE(row.error().find("kills"), std::string::npos) << row.error();
}

}  // namespace
}  // namespace qivo::stats
