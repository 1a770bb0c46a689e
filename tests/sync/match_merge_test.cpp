// Synced matches folded into their live twins, with the ranking, the
// reconciliation and the headshot share in the same transaction.
#include "sync/match_merge.hpp"

#include <gtest/gtest.h>

#include "rating_fixture.hpp"

namespace qivo::sync {
namespace {

using testing::Rating;
using testing::Row;

// A fixed time, so that repeated merges see the same clock.
const stats::testing::ClockAt kClock{1'700'000'000};

class Merge : public testing::RatingDbTest {
protected:
    // Without an argument the merge runs with no current ranking to write.
    Status merge(std::optional<PremierRanking> current = std::nullopt) {
        return merge_synced_matches(db(), current, kClock);
    }
    // A column name cannot be bound as a parameter, so it is pasted into the statement; the id is
    // bound. A missing row and a NULL value both give nullopt, so a test that must tell them apart
    // also needs exists().
    std::optional<std::string> text(std::string_view column, std::int64_t id) {
        auto lock = db().lock();
        auto stmt = lock->prepare("SELECT " + std::string(column) + " FROM matches WHERE id = ?1");
        EXPECT_TRUE(stmt->bind_all(id));
        auto stepped = stmt->step();
        if (!stepped || !*stepped) return std::nullopt;
        auto v = stmt->row().opt_text(0);
        return v ? *v : std::nullopt;
    }
    std::optional<std::int64_t> number(std::string_view column, std::int64_t id) {
        return scalar("SELECT " + std::string(column) + " FROM matches WHERE id = " + std::to_string(id));
    }
    bool exists(std::int64_t id) { return scalar("SELECT COUNT(*) FROM matches WHERE id = " + std::to_string(id)) == 1; }

    // The share code tells synced rows apart, so tests with several of them pass their own.
    static Row synced(std::int64_t started_at, std::string map = "de_ancient", std::string code = "CSGO-A") {
        return Row{.map = std::move(map), .started_at = started_at, .source = "sync", .share_code = std::move(code)};
    }
    // Differs from synced() by default in the case of the map name and in the mode, so every pair
    // built from the defaults also shows that neither prevents a match. The source is left at
    // Row's default, which the tests read back as "gsi".
    static Row live(std::int64_t started_at, std::string map = "DE_ANCIENT", std::string mode = "competitive") {
        return Row{.map = std::move(map), .mode = std::move(mode), .started_at = started_at};
    }
};

TEST_F(Merge, PairsByMapWithinTheWindowNearestFirst) {
    struct Case {
        const char* what;
        std::vector<Row> lives;
        std::optional<std::size_t> twin;  // index into lives
    };
    // All distances are from the synced start at 100'000. The window includes its ends: 103'600
    // and 96'400 pair, 103'601 does not. Of 100'900 and 99'500 the second is nearer, 500 seconds
    // against 900; 100'500 and 99'500 are equally far, so the first inserted wins.
    const Case cases[] = {
        {"3600 s apart, map in capitals", {live(103'600)}, 0},
        {"3600 s before", {live(96'400)}, 0},
        {"3601 s apart", {live(103'601)}, std::nullopt},
        {"the nearer start wins", {live(100'900), live(99'500)}, 1},
        {"at equal distance the lower id", {live(100'500), live(99'500)}, 0},
        {"a live row of another map", {live(100'000, "de_nuke")}, std::nullopt},
        {"a live row of any mode", {live(100'000, "de_ancient", "casual")}, 0},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM matches");
        std::vector<std::int64_t> ids;
        // Inserted in list order, so a lower index also means a lower id, which the case of equal
        // distance depends on.
        for (const auto& l : c.lives) ids.push_back(insert(l));
        const auto s = insert(synced(100'000));
        ASSERT_TRUE(merge()) << c.what;
        // The synced row disappears exactly when it was folded; without a twin it stays as a match
        // of its own.
        EXPECT_EQ(exists(s), !c.twin) << c.what;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // An empty optional equals no index, so in the cases without a twin every live row is
            // expected to be untouched.
            const bool twin = c.twin == i;
            EXPECT_EQ(text("source", ids[i]), twin ? "merged" : "gsi") << c.what << " " << i;
            if (twin) {
                // The synced row is gone by now; its id survives only in this column.
                EXPECT_EQ(number("merged_from_id", ids[i]), s) << c.what;
                EXPECT_EQ(text("share_code", ids[i]), "CSGO-A") << c.what;
                // The mode comes from the synced row, also where the live row said casual or
                // competitive.
                EXPECT_EQ(text("mode", ids[i]), "premier") << c.what;
                EXPECT_EQ(text("map", ids[i]), c.lives[i].map) << "the live row keeps its map: " << c.what;
            }
        }
    }
}

TEST_F(Merge, WithoutAMapPairsOnlyPremierOrCompetitiveRowsWithBothScores) {
    struct Case {
        const char* what;
        std::string synced_map;
        std::optional<std::int64_t> synced_self;
        std::string live_map;
        std::string live_mode;
        bool pairs;
    };
    // With no map to compare, equal scores have to identify the match, which takes both of them
    // and a live row of premier or competitive mode. The last case has equal scores too, but its
    // map is known and differs, and that decides.
    const Case cases[] = {
        {"competitive with the same scores", "", 13, "de_inferno", "competitive", true},
        {"premier with the same scores", "", 13, "de_inferno", "premier", true},
        {"casual with the same scores", "", 13, "de_inferno", "casual", false},
        {"one score missing", "", std::nullopt, "de_inferno", "competitive", false},
        {"a set map never falls back to the scores", "de_nuke", 13, "de_inferno", "competitive", false},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM matches");
        // 100 seconds apart, well inside the window, so only map, mode and scores can prevent the
        // pair.
        Row l = live(100'100, c.live_map, c.live_mode);
        l.score_self = 13;
        l.score_enemy = 8;
        const auto live_id = insert(l);
        Row s = synced(100'000, c.synced_map);
        s.score_self = c.synced_self;
        // The enemy score agrees in every case; the player's own is the one that may be missing.
        s.score_enemy = 8;
        insert(s);
        ASSERT_TRUE(merge()) << c.what;
        EXPECT_EQ(text("source", live_id), c.pairs ? "merged" : "gsi") << c.what;
    }
}

TEST_F(Merge, FoldCarriesTheSyncedValuesAndFillsMissingScores) {
    Row l1 = live(100'000);
    l1.score_self = 13;
    l1.score_enemy = 11;
    // A rating the fold has to remove, as the synced row brings none.
    l1.cs_rating = 9'000;
    const auto kept_scores = insert(l1);
    // Has no scores, so it takes them from its synced twin, while the row above keeps its own.
    const auto took_scores = insert(live(200'000));
    // The two pairs lie 100'000 seconds apart, so neither synced row can reach the other's live
    // row.
    for (auto [at, code] : {std::pair{100'000, "CSGO-1"}, std::pair{200'000, "CSGO-2"}}) {
        Row s = synced(at, "de_ancient", code);
        s.score_self = 9;
        s.score_enemy = 13;
        s.demo_url = "http://replay.example/1.dem.bz2";
        s.region = "eu_west";
        s.scoreboard = "[]";
        insert(s);
    }
    ASSERT_TRUE(merge());
    // Scores on the live row win: 13 to 11 stays although the synced row says 9 to 13.
    EXPECT_EQ(number("score_self", kept_scores), 13);
    EXPECT_EQ(number("score_enemy", kept_scores), 11);
    // Nothing to keep here, so the synced 9 to 13 fills the gap.
    EXPECT_EQ(number("score_self", took_scores), 9);
    EXPECT_EQ(number("score_enemy", took_scores), 13);
    EXPECT_EQ(text("demo_url", took_scores), "http://replay.example/1.dem.bz2");
    EXPECT_EQ(text("region", took_scores), "eu_west");
    EXPECT_EQ(text("scoreboard", took_scores), "[]");
    EXPECT_EQ(number("cs_rating", kept_scores), std::nullopt) << "the synced row's NULL rating replaces the live one";
    // Two live and two synced rows went in; each pair leaves one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM matches"), 2);
}

TEST_F(Merge, SharedEncounterEndsAsOneAndCountsAreRecounted) {
    const auto live_id = insert(live(100'000));
    const auto synced_id = insert(synced(100'000));
    exec("INSERT INTO scout_players (steam_id64, first_seen, last_seen, encounter_count) VALUES "
         "('76561198000000001', 1, 1, 2), ('76561198000000002', 1, 1, 1)");
    // The first player is recorded under both rows, the second only under the synced one. Moving
    // the synced encounters to the live row would give the first player two for one match, so one
    // of them has to go.
    for (auto [player, match] : {std::pair{"76561198000000001", live_id}, std::pair{"76561198000000001", synced_id},
                                 std::pair{"76561198000000002", synced_id}}) {
        exec("INSERT INTO encounters (steam_id64, match_id, started_at) VALUES ('" + std::string(player) + "', " +
             std::to_string(match) + ", 100000)");
    }
    ASSERT_TRUE(merge());
    // Three encounters become two, both on the surviving row.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM encounters"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM encounters WHERE match_id = " + std::to_string(live_id)), 2);
    // Down from 2: the count is taken again from the encounters left.
    EXPECT_EQ(scalar("SELECT encounter_count FROM scout_players WHERE steam_id64 = '76561198000000001'"), 1);
    EXPECT_EQ(scalar("SELECT encounter_count FROM scout_players WHERE steam_id64 = '76561198000000002'"), 1);
}

TEST_F(Merge, RankingLandsOnTheNewestSyncedPremierMatch) {
    struct Case {
        const char* what;
        PremierRanking ranking;
        bool written;
    };
    // 0x80000000 is 2'147'483'648, one more than a signed 32-bit integer can hold. Like 0 it is
    // skipped without failing the merge.
    const Case cases[] = {
        {"rating 0 writes nothing", {0, 30}, false},
        {"a rating above the signed range writes nothing", {0x80000000u, 30}, false},
        {"rating 15000", {15'000, -27}, true},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM matches");
        // Becomes the newest premier row only through its fold, so the ranking has to be written
        // after the folding.
        const auto merged = insert(live(200'000));
        insert(synced(200'000, "de_ancient", "CSGO-M"));
        const auto older = insert(synced(100'000, "de_nuke", "CSGO-O"));
        insert(Row{.started_at = 300'000, .source = "sync", .share_code = "CSGO-C"} /* casual below */);
        // This row starts later than the others; were the mode not considered, it would receive
        // the ranking.
        exec("UPDATE matches SET mode = 'casual' WHERE share_code = 'CSGO-C'");
        ASSERT_TRUE(merge(c.ranking)) << c.what;
        // Exactness 0 although a change is present: no earlier match is rated, so there is nothing
        // to confirm -27 against.
        const Rating expected = c.written ? Rating{15'000, -27, "gc", 0} : Rating{};
        EXPECT_EQ(rating_of(merged), expected) << c.what << ": also onto a row merged in this very run";
        EXPECT_EQ(rating_of(older), Rating{}) << c.what;
    }
    // No synced or merged premier row: nothing to write, and no failure.
    exec("DELETE FROM matches");
    // A live row without a synced twin never takes the ranking, even as the only match.
    const auto lone = insert(live(100'000));
    ASSERT_TRUE(merge(PremierRanking{15'000, 10}));
    EXPECT_EQ(rating_of(lone), Rating{});
}

TEST_F(Merge, HeadshotShareOfSyncedRows) {
    struct Case {
        std::int64_t kills, hs_kills;
        std::optional<double> share;
    };
    // 9 of 20 is 45 percent. No kills gives NULL, since there is nothing to divide by.
    const Case cases[] = {{20, 9, 45.0}, {0, 0, std::nullopt}, {3, 1, 100.0 / 3.0}};
    std::vector<std::int64_t> ids;
    std::int64_t t = 100'000;
    for (const auto& c : cases) {
        // Starts 10'000 seconds apart, and a live row on another map at 50'000, so nothing folds
        // and each share belongs to its own row.
        t += 10'000;
        Row s = synced(t, "de_nuke", "CSGO-" + std::to_string(t));
        s.kills = c.kills;
        s.hs_kills = c.hs_kills;
        ids.push_back(insert(s));
    }
    Row l = live(50'000, "de_dust2");
    // The numbers that give 45.0 on a synced row, so a share computed here by mistake would show.
    l.kills = 20;
    l.hs_kills = 9;
    const auto untouched = insert(l);
    ASSERT_TRUE(merge());
    auto share = [&](std::int64_t id) -> std::optional<double> {
        auto lock = db().lock();
        auto stmt = lock->prepare("SELECT hs_pct FROM matches WHERE id = ?1");
        EXPECT_TRUE(stmt->bind_all(id));
        EXPECT_TRUE(*stmt->step());
        return *stmt->row().opt_real(0);
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto got = share(ids[i]);
        // ASSERT, because the line below reads both optionals and must not run when only one has a
        // value.
        ASSERT_EQ(got.has_value(), cases[i].share.has_value()) << i;
        if (got) {
            // A third has no exact binary form, so the comparison allows for the last digits.
            EXPECT_DOUBLE_EQ(*got, *cases[i].share) << i;
        }
    }
    EXPECT_EQ(share(untouched), std::nullopt) << "live rows are not the merge's";
}

TEST_F(Merge, FailingFoldLeavesTheDatabaseAsItWas) {
    const auto first = insert(live(100'000));
    insert(synced(100'000, "de_ancient", "CSGO-1"));
    insert(live(200'000));
    insert(synced(200'000, "de_ancient", "CSGO-2"));
    insert(synced(300'000, "de_vertigo", "CSGO-3"));
    exec("INSERT INTO scout_players (steam_id64, first_seen, last_seen) VALUES ('76561198000000001', 1, 1)");
    // The literal 2 is the id of the first synced row, the second insert into a new database. The
    // first fold has to move this encounter, so the rollback must bring it back too; inserting
    // another match earlier would break the link.
    exec("INSERT INTO encounters (steam_id64, match_id, started_at) VALUES ('76561198000000001', 2, 1)");
    // The second fold's delete fails; the first one is undone with it.
    exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON matches WHEN OLD.share_code = 'CSGO-2' "
         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    // Taken after the trigger is in place, so everything that differs later is the merge's doing.
    const auto before = dump();
    auto st = merge(PremierRanking{15'000, 20});
    ASSERT_FALSE(st);
    // The trigger's text reaches the caller unchanged.
    EXPECT_EQ(st.error(), "disk I/O error");
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(text("source", first), "gsi");
    // The connection is usable afterwards: no transaction was left open.
    auto lock = db().lock();
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the merge
    // itself has to roll back. SQLite reports autocommit again only after that.
    EXPECT_TRUE(lock->in_autocommit());
}

TEST_F(Merge, SecondRunChangesNothing) {
    insert(live(100'000));
    insert(synced(100'000));
    // Has no live twin, so it stays a synced row; it exercises the headshot share, the ranking and
    // the encounter back-fill, beside the fold of the pair above.
    Row s = synced(200'000, "de_nuke", "CSGO-B");
    s.kills = 10;
    s.hs_kills = 5;
    s.scoreboard =
        R"([{"accountId":1,"steamId64":"76561197960265729","team":0,"isSelf":true,"name":null,"kills":1,"deaths":0,"assists":0,"hsKills":0,"mvps":0,"score":2,"avatar":null,"rounds":[]},)"
        R"({"accountId":2,"steamId64":"76561197960265730","team":1,"isSelf":false,"name":"b","kills":1,"deaths":0,"assists":0,"hsKills":0,"mvps":0,"score":2,"avatar":null,"rounds":[]}])";
    insert(s);
    ASSERT_TRUE(merge(PremierRanking{15'000, 20}));
    // The scoreboard lists two players, and the one marked isSelf is not an encounter.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM encounters"), 1) << "back-filled from the stored scoreboard";
    // (The encounter back-fill's ignored inserts still move SQLite's
    // AUTOINCREMENT counter, which is no row of ours.)
    const auto once = dump(false);
    // The same ranking again, so that writing it a second time has to leave the row as it was too.
    ASSERT_TRUE(merge(PremierRanking{15'000, 20}));
    EXPECT_EQ(dump(false), once);
}

}  // namespace
}  // namespace qivo::sync
