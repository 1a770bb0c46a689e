// Players met: the live road, the back-fill from stored scoreboards, the
// roster look-up and the per-player lists.
#include "stats/encounters.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lifecycle_fixture.hpp"
#include "stats/history.hpp"
#include "stats/scoreboard_lines.hpp"
#include "support/temp_dir.hpp"
#include "stats_fixture.hpp"
#include "stats/scoreboard.hpp"

namespace qivo::stats {
namespace {

using testing::MatchSpec;
using testing::StatsDbTest;

// Builds one scoreboard line for a test. A name left out stays unset, which is not the same as an
// empty name, and deaths and assists are fixed because the tests here do not read them. The team
// matters only beside the line marked as the user's own: a different team makes the player an
// enemy.
stats::ScoreboardPlayer line(std::string id, std::uint8_t team, bool self = false,
                            std::optional<std::string> name = std::nullopt, std::int32_t kills = 0) {
    stats::ScoreboardPlayer p;
    p.steam_id64 = std::move(id);
    p.team = team;
    p.is_self = self;
    p.name = std::move(name);
    p.kills = kills;
    p.deaths = 7;
    p.assists = 2;
    return p;
}

// The helpers below take the database lock for the length of one call and give it back on return,
// so the tests call them with no lock of their own held. Expected figures are read back from the
// tables, not from what the tested functions report.
class Encounters : public StatsDbTest {
protected:
    struct Player {
        std::string persona;
        std::optional<std::string> avatar;
        std::int64_t first_seen = 0, last_seen = 0, count = 0;
    };
    // Gives nothing when the player has no row, so a test can tell a missing player from one with
    // zero figures. Only the avatar may be NULL; the other columns are read as set and
    // dereferenced at once.
    std::optional<Player> player(std::string_view id) {
        auto lock = db().lock();
        auto stmt = lock->prepare(
            "SELECT persona, avatar, first_seen, last_seen, encounter_count FROM scout_players WHERE steam_id64 = ?1");
        EXPECT_TRUE(stmt->bind_all(id));
        if (!*stmt->step()) return std::nullopt;
        auto r = stmt->row();
        return Player{*r.text(0), *r.opt_text(1), *r.int64(2), *r.int64(3), *r.int64(4)};
    }
    // A query that fails or gives no value becomes -1, which no row count can be, so a broken
    // statement cannot pass for an empty table.
    std::int64_t count(std::string_view sql) {
        auto lock = db().lock();
        return lock->prepare(sql)->single_int64().value_or(-1);
    }
    // Runs the live road for one match. The start time is handed over apart from the match row, so
    // the caller has to pass the same time it stored with the match.
    void record(const std::vector<EncounterPlayer>& players, std::int64_t match_id, std::int64_t started_at) {
        auto lock = db().lock();
        record_match_encounters(lock.conn(), players, match_id, "de_mirage", started_at, std::string("win"));
    }
    // Runs the whole back-fill on one connection under a single lock and gives the number of
    // encounters added. The overload that takes the database instead works in batches and calls
    // back between them.
    std::int64_t backfill() {
        auto lock = db().lock();
        return backfill_encounters_from_scoreboards(lock.conn());
    }
};

TEST_F(Encounters, LiveRoadSkipsNonDigitIdsAndCountsEachMatchOnce) {
    const auto m1 = add_match({.started_at = 200});
    const auto m2 = add_match({.started_at = 100});
    // Only the first id may come through. The second is empty, and the third has the usual length
    // but ends in a letter, so checking the length alone would let it in.
    const std::vector<EncounterPlayer> roster{
        {"76561198000000001", "ana", "a.png", true}, {"", "empty", {}, {}}, {"7656119800000000x", "letter", {}, {}}};
    record(roster, m1, 200);
    record(roster, m1, 200);  // the same match again
    // An older match recorded after a newer one: it moves first_seen back from 200 to 100 and must
    // leave last_seen at 200. Its empty name must not wipe out "ana".
    record({{"76561198000000001", "", {}, false}}, m2, 100);
    // A repeat of the second match with a new name. The name is taken over, but the meeting is not
    // counted again, so the count stays 2 after four calls.
    record({{"76561198000000001", "ana2", {}, {}}}, m2, 100);

    EXPECT_EQ(count("SELECT COUNT(*) FROM scout_players"), 1);
    auto p = player("76561198000000001");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->count, 2);
    EXPECT_EQ(p->first_seen, 100);
    EXPECT_EQ(p->last_seen, 200);
    EXPECT_EQ(p->persona, "ana2") << "an empty name keeps the stored one, a new one replaces it";
    EXPECT_EQ(p->avatar, "a.png");

    // The lambda's lock ends with its call, before the next look-up takes one. Two of the three
    // ids have no stored player and must be absent from the answer, not present with a count of
    // zero.
    auto faces = [&] {
        auto lock = db().lock();
        return lookup_familiar_faces(lock.conn(), {"76561198000000001", "123", "x' OR 1=1 --"});
    }();
    ASSERT_EQ(faces.size(), 1u);
    // Two matches, the latest at 200, and an enemy in that one. The side comes from the newest
    // meeting by start time, not the one recorded last: the match at 100 was recorded later and
    // said false. The size check comes first because indexing the map would add a missing key.
    EXPECT_EQ(faces["76561198000000001"], (FamiliarFace{2, 200, true}));
    auto lock = db().lock();
    EXPECT_TRUE(lookup_familiar_faces(lock.conn(), {}).empty());
}

// Sides come from comparing each line with the user's own. On the first board that line is on team
// 2, so "steam:abc" on team 3 is an enemy and the player on team 2 is not. The second board has no
// own line, so its meeting is stored with a NULL side.
TEST_F(Encounters, BackfillTakesEveryOtherLineOnceAndKeepsStoredNames) {
    add_match({.started_at = 300,
               .scoreboard = stats::scoreboard_to_json({line("76561198000000009", 2, true), line("steam:abc", 3, false, "bob"),
                                                       line("76561198000000002", 2, false, "mate")})});
    add_match({.started_at = 100,  // no own line: sides unknown
               .scoreboard = stats::scoreboard_to_json({line("steam:abc", 2, false, "bobby")})});
    add_match({.started_at = 50, .scoreboard = std::string("{not json")});
    // Already known before the pass, with a name, a picture and both times at 400. The board at
    // 300 may only widen the time range: first_seen drops to 300, while last_seen and the stored
    // name stay.
    exec("INSERT INTO scout_players (steam_id64, persona, avatar, first_seen, last_seen) "
         "VALUES ('76561198000000002', 'kept', 'kept.png', 400, 400)");

    // Two other players on the first board, one on the second and none from the text that is not
    // JSON. The unreadable board is passed over and does not end the pass. Unlike the live road,
    // the back-fill takes an id such as "steam:abc".
    EXPECT_EQ(backfill(), 3);
    EXPECT_EQ(backfill(), 0) << "a second run adds nothing";

    auto bob = player("steam:abc");
    ASSERT_TRUE(bob);
    // The first name found is kept: "bobby" on the second board does not replace it, where the
    // live road would have taken the new name.
    EXPECT_EQ(bob->persona, "bob");
    EXPECT_EQ(bob->count, 2);
    EXPECT_EQ(bob->first_seen, 100);
    EXPECT_EQ(bob->last_seen, 300);
    auto mate = player("76561198000000002");
    EXPECT_EQ(mate->persona, "kept");
    EXPECT_EQ(mate->avatar, "kept.png");
    EXPECT_EQ(mate->first_seen, 300);
    EXPECT_EQ(mate->last_seen, 400);
    EXPECT_EQ(mate->count, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM encounters WHERE steam_id64 = 'steam:abc' AND was_enemy = 1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM encounters WHERE steam_id64 = 'steam:abc' AND was_enemy IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM encounters WHERE steam_id64 = '76561198000000002' AND was_enemy = 0"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM encounters WHERE source != 'backfill'"), 0);
}

TEST_F(Encounters, BackfillLetsOthersInBetweenBatchesAndARepeatWritesNothing) {
    constexpr int kBoards = 1'000;
    // One transaction round the thousand inserts spares a commit for each of them.
    exec("BEGIN");
    for (int i = 0; i < kBoards; ++i) {
        // The remainders fix how many distinct players there are: 300 on the enemy side and 450 on
        // the user's side, from id ranges that do not overlap, so 750 in all.
        const std::string a = std::to_string(76561198000001000 + i % 300);
        const std::string b = std::to_string(76561198000002000 + i % 450);
        add_match({.started_at = 1'000 + i,
                   .scoreboard = stats::scoreboard_to_json(
                       {line("76561198000000009", 2, true), line(a, 3, false, "a"), line(b, 2, false, "b")})});
    }
    exec("COMMIT");
    // SQLite's running total of rows written on this connection since it was opened. An update
    // that sets the same values still raises it, so an unchanged total proves that no row was
    // written at all.
    auto total_changes = [&] { return count("SELECT total_changes()"); };

    // Another thread's command runs between two batches, while the pass is
    // still under way: the lock is not held across the pass.
    std::atomic<int> batches{0};
    // Two layers on purpose: the outer one stays empty if the query never ran, the inner one holds
    // an error if it ran and failed.
    std::optional<Result<HistoryPage>> during;
    std::int64_t added = 0;
    std::thread pass([&] {
        added = backfill_encounters(db(), [&] {
            if (batches++ == 0) {
                // The query runs on a thread of its own and is joined inside the callback. If the
                // pass kept the lock while calling back, this join would wait for a thread that
                // waits for the lock, and the test would hang.
                std::thread other([&] { during = stats_get_history(db(), 20, 0, std::nullopt); });
                other.join();
            }
        });
    });
    pass.join();
    ASSERT_TRUE(during && *during) << "the history was answered during the pass";
    EXPECT_EQ((**during).total, kBoards);
    // The callback runs between batches, and n full batches have n - 1 gaps between them, hence
    // the one taken off.
    EXPECT_GE(batches.load(), kBoards / kBackfillBatch - 1) << "the pass writes in bounded batches";
    EXPECT_EQ(added, 2 * kBoards);
    EXPECT_EQ(count("SELECT COUNT(*) FROM scout_players"), 750);
    EXPECT_EQ(count("SELECT SUM(encounter_count) FROM scout_players"), 2 * kBoards);
    EXPECT_EQ(player("76561198000001000")->count, 4) << "matches 0, 300, 600 and 900";

    const auto before = total_changes();
    EXPECT_EQ(backfill_encounters(db(), [] {}), 0);
    EXPECT_EQ(total_changes(), before) << "a pass over known players and encounters writes no row";
    EXPECT_EQ(backfill(), 0);
    EXPECT_EQ(total_changes(), before);

    // A player's newer or older meeting, a name or a picture where none was
    // known: only then is the row written.
    add_match({.started_at = 5'000,
               .scoreboard = stats::scoreboard_to_json({line("76561198000000009", 2, true), line("76561198000001000", 3)})});
    // The player's last stored meeting was match 900, at 1'900. The new board at 5'000 adds one
    // encounter and moves last_seen, which a pass that skips known players outright would miss.
    EXPECT_EQ(backfill(), 1);
    EXPECT_EQ(player("76561198000001000")->last_seen, 5'000);
    EXPECT_EQ(player("76561198000001000")->count, 5);
}

// The back-fill as it reads: every stored scoreboard through the full
// reader, each line's upsert and insert run whatever is stored.
std::int64_t reference_backfill(SqliteConnection& conn) {
    std::int64_t added = 0;
    // The order by id decides the outcome: the first name found is the one kept, and the dump
    // compares encounters in the order they were added.
    auto matches = conn.prepare(
        "SELECT id, map, started_at, result, scoreboard FROM matches "
        "WHERE scoreboard IS NOT NULL AND scoreboard != '' ORDER BY id");
    EXPECT_TRUE(matches);
    (void)matches->for_each_row([&](const SqliteRow& row) {
        auto r = row.read<std::int64_t, std::string, std::int64_t, std::string, std::string>();
        if (!r) return;
        auto& [id, map, started, result, board] = *r;
        auto lines = read_scoreboard_lines_fully(board);
        if (!lines) return;
        // The first line marked as the user's own sets the side for the whole board. Without one
        // this stays empty and each encounter of the board gets a NULL was_enemy.
        std::optional<std::uint8_t> self_team;
        for (const auto& l : *lines)
            if (l.is_self && !self_team) self_team = l.team;
        for (const auto& l : *lines) {
            if (l.is_self || l.steam_id64.empty()) continue;
            std::optional<std::int64_t> enemy;
            if (self_team) enemy = l.team != *self_team ? 1 : 0;
            // The start time is bound once and used for both ends of the range, and MIN and MAX
            // then widen what is stored. A row covering 150 to 950 is unchanged by a match at 300,
            // while one at 100 moves its start. Name and avatar are filled only where none is
            // stored.
            auto upsert = conn.prepare(
                "INSERT INTO scout_players (steam_id64, persona, avatar, first_seen, last_seen) "
                "VALUES (?1, ?2, ?3, ?4, ?4) ON CONFLICT(steam_id64) DO UPDATE SET "
                "persona = CASE WHEN scout_players.persona = '' AND excluded.persona != '' THEN excluded.persona "
                "ELSE scout_players.persona END, avatar = COALESCE(scout_players.avatar, excluded.avatar), "
                "first_seen = MIN(scout_players.first_seen, excluded.first_seen), "
                "last_seen = MAX(scout_players.last_seen, excluded.last_seen)");
            EXPECT_TRUE(upsert->bind_all(l.steam_id64, l.name.value_or(""), l.avatar, started));
            (void)upsert->run();
            auto insert = conn.prepare(
                "INSERT OR IGNORE INTO encounters (steam_id64, match_id, map, started_at, was_enemy, result, persona, "
                "source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'backfill')");
            EXPECT_TRUE(insert->bind_all(l.steam_id64, id, map, started, enemy, result, l.name.value_or("")));
            // An insert ignored as a duplicate succeeds too but changes no row, so adding the
            // change count, not one per statement, keeps repeats out of the total.
            if (insert->run()) added += conn.changes();
        }
    });
    // Stored counts are brought up to date only when an encounter was added, so a pass that finds
    // nothing new leaves them as they are.
    if (added > 0) {
        EXPECT_TRUE(recount_encounters(conn));
    }
    return added;
}

// Every row of the two tables the back-fill writes, as text. Encounters are
// listed in the order they were added; their ids themselves are left out,
// since a statement ignored on a duplicate uses up an id and the back-fill
// no longer runs those.
std::vector<std::string> dump_players_and_encounters(SqliteConnection& conn) {
    std::vector<std::string> out;
    // quote() writes NULL as a word and puts text in quotes, so NULL and an empty string stay
    // apart in the dump. It also keeps a single NULL column from turning the whole joined row into
    // NULL.
    for (const char* sql :
         {"SELECT quote(steam_id64) || quote(persona) || quote(avatar) || quote(first_seen) || quote(last_seen) || "
          "quote(encounter_count) FROM scout_players ORDER BY steam_id64",
          "SELECT quote(steam_id64) || quote(match_id) || quote(map) || quote(started_at) || "
          "quote(was_enemy) || quote(result) || quote(persona) || quote(source) FROM encounters ORDER BY id"}) {
        auto stmt = conn.prepare(sql);
        EXPECT_TRUE(stmt);
        (void)stmt->for_each_row([&](const SqliteRow& row) { out.emplace_back(row.raw_text(0)); });
    }
    return out;
}

// The same matches go into two databases; one is filled by the back-fill, the other by the plain
// reference above, and their tables must then read the same. The boards include a repeated player,
// an empty id, an unknown key, blanks between tokens and text that is no scoreboard.
TEST_F(Encounters, BackfillGivesTheFullReadersRowsAndCounts) {
    qivo::testing::TempDir other_dir;
    auto reference = open_stats_db(other_dir.path());
    ASSERT_TRUE(reference) << reference.error();

    const std::string self = "76561198000000009";
    const std::string stored = stats::scoreboard_to_json(
        {line(self, 2, true), line("76561198000000001", 3, false, "ana"), line("steam:abc", 2, false),
         line("76561198000000001", 3, false, "ana again"), line("", 3, false, "nobody")});
    std::string spaced = stored;  // the same lines with blanks between the tokens
    // The search resumes two places on, past the comma and the blank just put in. No id or name
    // here holds a comma, so the values themselves do not change.
    for (std::size_t at = spaced.find(','); at != std::string::npos; at = spaced.find(',', at + 2))
        spaced.insert(at + 1, " ");
    std::string unknown_key = stats::scoreboard_to_json({line(self, 3, true), line("76561198000000002", 2, false, "bo")});
    // The extra key has a nested object with an array in it, so its brackets and inner comma must
    // be skipped as one value. Going in before an existing key, with a comma after it, keeps the
    // text valid JSON.
    unknown_key.insert(unknown_key.find("\"kills\""), "\"newKey\":{\"a\":[1,2]},");
    const std::vector<MatchSpec> matches = {
        {.started_at = 500, .result = "win", .scoreboard = stored},
        {.started_at = 300, .result = "loss", .scoreboard = spaced},
        {.started_at = 900, .result = "tie", .scoreboard = unknown_key},
        {.started_at = 100, .scoreboard = stats::scoreboard_to_json({line("76561198000000002", 1, false, "")})},
        {.started_at = 200, .scoreboard = std::string("[{\"steamId64\": \"76561198000000001\"}]")},
        {.started_at = 700, .scoreboard = std::string("")},
        {.started_at = 800, .scoreboard = std::string("not json")},
    };
    // Known without a name or picture, for 150 to 950. The match at 900 lies inside that range and
    // only brings the name "bo"; the one at 100 moves first_seen.
    const char* known_player =
        "INSERT INTO scout_players (steam_id64, persona, avatar, first_seen, last_seen) "
        "VALUES ('76561198000000002', '', NULL, 150, 950)";
    for (const auto& m : matches) add_match(m);
    exec(known_player);
    {
        auto lock = reference->get()->lock();
        ASSERT_TRUE(lock->exec(known_player));
        for (const auto& m : matches) {
            // Inserted in the same order as in the other database, so the match ids agree on both
            // sides. The dump compares those ids, and a later change deletes by match id 3.
            auto stmt = lock->prepare("INSERT INTO matches (map, mode, started_at, result, scoreboard) VALUES (?1, ?2, ?3, ?4, ?5)");
            ASSERT_TRUE(stmt->bind_all(m.map, m.mode, m.started_at, m.result, m.scoreboard));
            ASSERT_TRUE(stmt->run());
        }
    }
    auto same_as_reference = [&](const char* when) {
        auto lock = db().lock();
        auto ref = reference->get()->lock();
        EXPECT_EQ(dump_players_and_encounters(lock.conn()), dump_players_and_encounters(ref.conn())) << when;
    };

    std::int64_t expected = 0;
    {
        auto ref = reference->get()->lock();
        expected = reference_backfill(ref.conn());
    }
    // The first two boards give two each, since the repeated player counts once and the user's own
    // line and the empty id not at all. The third and fourth give one each. The board whose line
    // holds only an id, the empty text and the broken text give none.
    EXPECT_EQ(expected, 6);
    EXPECT_EQ(backfill(), expected);
    same_as_reference("after the first pass");

    // Rows changed behind the pass's back, the same on both sides: each
    // change is written back only where the lines call for it.
    for (const char* change :
         {"UPDATE scout_players SET persona = '' WHERE steam_id64 = '76561198000000001'",
          "UPDATE scout_players SET avatar = NULL, first_seen = 600, last_seen = 600 WHERE steam_id64 = 'steam:abc'",
          "DELETE FROM scout_players WHERE steam_id64 = '76561198000000002'",
          "DELETE FROM encounters WHERE match_id = 3"}) {
        exec(change);
        auto ref = reference->get()->lock();
        ASSERT_TRUE(ref->exec(change));
    }
    {
        auto ref = reference->get()->lock();
        expected = reference_backfill(ref.conn());
    }
    // Emptied names, changed times and a deleted player are mended by the upsert but are no new
    // encounters. Only the meeting of match 3 is missing from the encounters table, so only that
    // one counts.
    EXPECT_EQ(expected, 1) << "the one deleted encounter";
    // The batched overload this time, held to the same reference as the single-connection one
    // before it.
    EXPECT_EQ(backfill_encounters(db(), [] {}), expected);
    same_as_reference("after rows were changed");
    EXPECT_EQ(backfill(), 0);
    same_as_reference("after a pass that finds nothing new");
}

// A player copied at the start of a pass and changed between two batches,
// by this connection or by another program: the copy is not trusted and
// the upsert runs again.
TEST_F(Encounters, BackfillSeesRowsChangedBetweenItsBatches) {
    const std::string by_us = "76561198000008001";
    const std::string by_other = "76561198000008002";
    // Three full batches give two gaps between them, one for each of the two deletions below.
    const int boards = 3 * static_cast<int>(kBackfillBatch);
    exec("BEGIN");
    for (int i = 0; i < boards; ++i)
        add_match({.started_at = 1'000 + i,
                   .scoreboard = stats::scoreboard_to_json({line("76561198000000009", 2, true),
                                                           line(by_us, 3, false, "us"),
                                                           line(by_other, 3, false, "other")})});
    // Known with every time inside what they cover: nothing to write.
    exec("INSERT INTO scout_players (steam_id64, persona, avatar, first_seen, last_seen) VALUES "
         "('76561198000008001', 'us', 'a.png', 0, 99999), ('76561198000008002', 'other', 'b.png', 0, 99999)");
    exec("COMMIT");

    int batch = 0;
    const auto added = backfill_encounters(db(), [&] {
        if (++batch == 1) {
            exec("DELETE FROM scout_players WHERE steam_id64 = '76561198000008001'");
        } else if (batch == 2) {
            // A second connection to the same file plays the other program. Its writes do not show
            // in the first connection's own change counters, so the pass has to notice them in
            // another way.
            auto conn = SqliteConnection::open(dir_.path() / "data" / "stats.db", SqliteOpen::read_write);
            ASSERT_TRUE(conn) << conn.error();
            ASSERT_TRUE(conn->exec("DELETE FROM scout_players WHERE steam_id64 = '76561198000008002'"));
        }
    });
    // Deleting a player's row takes no encounters away, so each board still adds its two.
    EXPECT_EQ(added, 2 * boards);
    EXPECT_GE(batch, 2);
    auto us = player(by_us);
    ASSERT_TRUE(us) << "written again by the second batch";
    // The first batch covers boards 0 to kBackfillBatch - 1, and the row is deleted after it. The
    // first board to write it again is number kBackfillBatch, and the wide range stored before the
    // pass is gone with the old row.
    EXPECT_EQ(us->first_seen, 1'000 + kBackfillBatch);
    EXPECT_EQ(us->last_seen, 1'000 + boards - 1);
    auto other = player(by_other);
    ASSERT_TRUE(other) << "written again by the third batch";
    EXPECT_EQ(other->first_seen, 1'000 + 2 * kBackfillBatch);
    EXPECT_EQ(other->persona, "other");
}

TEST_F(Encounters, BackfillStopsAfterTheBatchInHandAndTheNextPassFinishes) {
    const int boards = 3 * static_cast<int>(kBackfillBatch);
    exec("BEGIN");
    // Each board has one other player, with an id of its own, so the number of encounters added
    // equals the number of boards read.
    for (int i = 0; i < boards; ++i)
        add_match({.started_at = 1'000 + i,
                   .scoreboard = stats::scoreboard_to_json(
                       {line("76561198000000009", 2, true), line(std::to_string(76561198000003000 + i), 1, false)})});
    exec("COMMIT");

    std::stop_source stop;
    // Requested before the pass begins, yet one batch is still written: the stop is heeded after a
    // batch, not in the middle of it. The next pass adds the remaining two batches, nothing lost
    // and nothing twice.
    stop.request_stop();
    EXPECT_EQ(backfill_encounters(db(), [] {}, stop.get_token()), static_cast<std::int64_t>(kBackfillBatch))
        << "quitting ends the pass after one batch";
    EXPECT_EQ(backfill_encounters(db(), [] {}), boards - static_cast<std::int64_t>(kBackfillBatch));
    EXPECT_EQ(count("SELECT COUNT(*) FROM encounters"), boards);
}

TEST_F(Encounters, FamiliarFaceKeepsTheStoredCountWhenItsEncountersAreGone) {
    const auto m = add_match({.started_at = 500});
    record({{"76561198000000001", "ana", {}, true}}, m, 500);
    // The count lives in the player's own row and survives, but the time and side of the last
    // meeting come from the encounters. With those gone, both are unset while the count stays 1.
    exec("DELETE FROM encounters");
    auto lock = db().lock();
    auto faces = lookup_familiar_faces(lock.conn(), {"76561198000000001"});
    EXPECT_EQ(faces["76561198000000001"], (FamiliarFace{1, std::nullopt, std::nullopt}));
}

// The start-up pass on the application's database.
using EncountersBackfillPass = testing::LifecycleTest;

TEST_F(EncountersBackfillPass, OneLineWhenRowsWereAddedNothingWithoutADatabase) {
    add_match({.started_at = 300,
               .scoreboard = stats::scoreboard_to_json({line("76561198000000009", 2, true), line("1", 3), line("2", 2)})});
    ::testing::internal::CaptureStderr();
    // Three lines on the board, one of them the user's own, so two rows are reported. The second
    // run adds none and must stay silent.
    run_encounters_backfill(*app_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Qivo encounters: backfilled 2 rows from synced scoreboards\n");
    ::testing::internal::CaptureStderr();
    run_encounters_backfill(*app_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    platform::HeadlessShell shell;
    // An app that was given no stats database: the pass returns without a word. The shell is
    // declared first and so outlives the app built on it.
    app::App without_db(shell, web::AppContext{});
    ::testing::internal::CaptureStderr();
    run_encounters_backfill(without_db);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Encounters, ScorelinesMatchTheSteamIdExactly) {
    // Ids holding LIKE wildcards, a quote and upper case, each beside a
    // look-alike that a pattern would also find.
    const std::vector<std::pair<std::string, std::string>> pairs{
        {"7656%1", "7656991"}, {"7656_1", "765671"}, {"a\"b", "a\\\"b"}, {"abc", "ABC"}};
    std::int64_t t = 1'000;
    // The exact id has 11 kills and its look-alike 22, so a wrong match shows in the figures as
    // well as in the row count. As a pattern, "7656%1" would also find "7656991", and LIKE ignores
    // case for "abc". The quoted pair differs only by the backslash that JSON itself puts before a
    // quote.
    for (const auto& [id, lookalike] : pairs) {
        add_match({.started_at = t++, .scoreboard = stats::scoreboard_to_json({line("1", 2, true), line(id, 3, false, {}, 11)})});
        add_match({.started_at = t++,
                   .scoreboard = stats::scoreboard_to_json({line("1", 2, true), line(lookalike, 3, false, {}, 22)})});
    }
    backfill();
    for (const auto& [id, lookalike] : pairs) {
        auto rows = encounters_scorelines(db(), id);
        ASSERT_TRUE(rows) << rows.error();
        ASSERT_EQ(rows->size(), 1u) << id;
        EXPECT_EQ((*rows)[0].kills, 11) << id;
        EXPECT_TRUE((*rows)[0].was_enemy);
    }
    // As a pattern this would match every id; as an exact id it belongs to nobody.
    auto none = encounters_scorelines(db(), "%");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(Encounters, ScorelinesNeedTheOwnLineAndTakeTheTwelveNewest) {
    for (std::int64_t i = 0; i < 15; ++i)
        add_match({.started_at = 1'000 + i,
                   .scoreboard = stats::scoreboard_to_json({line("9", 2, true), line("5", 2, false, {}, int(i))})});
    add_match({.started_at = 5'000, .scoreboard = stats::scoreboard_to_json({line("5", 2)})});  // no own line
    backfill();

    auto rows = encounters_scorelines(db(), "5");
    ASSERT_TRUE(rows);
    // The limit of twelve applies before boards without an own line are dropped. The newest board,
    // at 5'000, takes one of the places and is then left out, so kills 14 down to 4 remain: eleven
    // rows.
    ASSERT_EQ(rows->size(), 11u) << "the newest twelve, one of them without an own line";
    EXPECT_EQ(rows->front().kills, 14);
    EXPECT_EQ(rows->back().kills, 4);
    EXPECT_FALSE(rows->front().was_enemy);
}

TEST_F(Encounters, ForPlayerGivesTheNewest25) {
    for (std::int64_t i = 0; i < 30; ++i) {
        exec("INSERT INTO encounters (steam_id64, started_at, was_enemy, persona) VALUES ('42', " +
             std::to_string(100 + i) + ", NULL, 'p')");
    }
    auto rows = encounters_for_player(db(), "42");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 25u);
    // Thirty rows from 100 to 129, newest first: the 25th is 129 - 24 = 105.
    EXPECT_EQ(rows->front().started_at, 129);
    EXPECT_EQ(rows->back().started_at, 105);
    // Fixes the exact text, key order included. Values that are not known are written as null, not
    // left out.
    EXPECT_EQ(write_json_text(rows->front()),
              R"({"startedAt":129,"map":null,"wasEnemy":null,"result":null,"persona":"p"})");
}

}  // namespace
}  // namespace qivo::stats
