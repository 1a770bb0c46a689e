// The live row, the rating reconciliation over the stored premier matches
// and the rejection of a rating that came from a reading.
#include "stats/live_rank.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "rating_fixture.hpp"
#include "stats/live_rating.hpp"

namespace qivo::sync {
namespace {

using testing::Rating;
using testing::Row;

// A live row's age is measured against this time, so tests that use the default pass place their
// captures relative to it.
constexpr std::int64_t kNow = 1'700'000'000;

// Each helper takes the database lock for its own call and drops it on return, so tests call them
// while holding no lock themselves.
class Reconcile : public testing::RatingDbTest {
protected:
    Status recompute(std::int64_t now = kNow) {
        auto lock = db().lock();
        return stats::recompute_deltas(lock.conn(), now);
    }
    // ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on with the
    // failure recorded.
    void set_live(std::int64_t rating, std::int64_t captured_at) {
        auto lock = db().lock();
        ASSERT_TRUE(stats::live_rank_set(lock.conn(), rating, "de_ancient", captured_at));
    }
};

// A premier match in a list, one hour after the one before.
struct Match {
    const char* result = "win";
    std::optional<std::int64_t> rating{};
    std::optional<std::int64_t> delta{};
    std::optional<std::string> source{};
    // The rating as it stood before this match, and therefore the outcome of the one before:
    // 12'000 here rates the previous match, not this one.
    std::optional<std::int64_t> pre{};
    // Belongs to the reading in pre; the cases use 60 for a reading that is ignored and 85 or more
    // for one that counts.
    std::optional<std::int64_t> confidence{};
};

// Start times follow from the index: match 0 starts at 100'000, match 1 at 103'600, match 2 at
// 107'200. Tests that place a live capture or a casual match between them depend on these numbers.
// The mode is not set here, so it stays at Row's default.
Row premier(const Match& m, std::size_t index) {
    Row r;
    r.started_at = 100'000 + 3'600 * static_cast<std::int64_t>(index);
    r.result = m.result;
    r.cs_rating = m.rating;
    r.cs_rating_delta = m.delta;
    r.cs_rating_source = m.source;
    r.ocr_pre_rating = m.pre;
    r.ocr_confidence = m.confidence;
    return r;
}

const Rating kUnrated{};
// The exactness flag does not say that a change exists: a Steam rating whose change is out of
// range still expects 1 when the match before is rated, while the first match of a history expects
// 0.
Rating gc(std::int64_t rating, std::optional<std::int64_t> delta, std::int64_t exact) {
    return {rating, delta, "gc", exact};
}
// Here a change that is out of range takes the exactness with it, so such a reading expects 0
// where a Steam rating would expect 1.
Rating ocr(std::int64_t rating, std::optional<std::int64_t> delta, std::int64_t exact) {
    return {rating, delta, "ocr", exact};
}

TEST_F(Reconcile, DecidesRatingChangeSourceAndExactness) {
    struct Case {
        const char* what;
        std::vector<Match> matches;
        // One entry per match, in the same order; the loop below indexes it by match, so it must
        // not be shorter than matches.
        std::vector<Rating> expected;
    };
    // The base for the match after it. As the first of its history it has nothing to be compared
    // with, hence no change and exactness 0.
    const Match anchor{"win", 10'000, std::nullopt, "gc"};
    // The change is the rating minus the previous one, kept only if it fits the result: a loss may
    // gain 100 at most, a win may lose 100 at most, a tie may move 700 either way. A reading must
    // also lie near the last known rating: 11'201 is 1'201 away from 10'000 and refused, but after
    // two unrated matches 13'200, 3'200 away, is still taken. A match's own reading replaces the
    // previous rating as base, so 10'520 after a reading of 10'500 is +20, not +520.
    const Case cases[] = {
        {"a loss at +100 keeps its change", {anchor, {"loss", 10'100}}, {gc(10'000, {}, 0), gc(10'100, 100, 1)}},
        {"a loss at +101 keeps the rating only", {anchor, {"loss", 10'101}}, {gc(10'000, {}, 0), gc(10'101, {}, 1)}},
        {"a win at -100 keeps its change", {anchor, {"win", 9'900}}, {gc(10'000, {}, 0), gc(9'900, -100, 1)}},
        {"a win at -101 keeps the rating only", {anchor, {"win", 9'899}}, {gc(10'000, {}, 0), gc(9'899, {}, 1)}},
        {"a tie at +700", {anchor, {"tie", 10'700}}, {gc(10'000, {}, 0), gc(10'700, 700, 1)}},
        {"a tie at -700", {anchor, {"tie", 9'300}}, {gc(10'000, {}, 0), gc(9'300, -700, 1)}},
        {"a tie at +701", {anchor, {"tie", 10'701}}, {gc(10'000, {}, 0), gc(10'701, {}, 1)}},
        {"a tie at -701", {anchor, {"tie", 9'299}}, {gc(10'000, {}, 0), gc(9'299, {}, 1)}},
        {"a win at +1501", {anchor, {"win", 11'501}}, {gc(10'000, {}, 0), gc(11'501, {}, 1)}},
        {"a loss read at +101 keeps the rating only, not exact",
         {anchor, {"loss"}, {"win", {}, {}, {}, 10'101, 85}},
         {gc(10'000, {}, 0), ocr(10'101, {}, 0), kUnrated}},
        {"a stored change of -23 is Steam's own", {anchor, {"win", 10'100, -23, "gc"}},
         {gc(10'000, {}, 0), gc(10'100, -23, 1)}},
        {"a stored change of 0 is recomputed", {anchor, {"win", 10'100, 0, "gc"}},
         {gc(10'000, {}, 0), gc(10'100, 100, 1)}},
        {"the first match rated only by the next reading",
         {{"loss"}, {"win", {}, {}, {}, 12'000, 85}},
         {ocr(12'000, {}, 0), kUnrated}},
        {"a reading of confidence 60 counts for nothing",
         {{"loss"}, {"win", {}, {}, {}, 12'000, 60}, {"win", {}, {}, {}, 12'100, 60}},
         {kUnrated, kUnrated, kUnrated}},
        {"a reading 3200 from the last rating after two unrated matches",
         {anchor, {"loss"}, {"loss"}, {"win"}, {"win", {}, {}, {}, 13'200, 85}},
         {gc(10'000, {}, 0), kUnrated, kUnrated, ocr(13'200, {}, 0), kUnrated}},
        {"a reading 3201 from the last rating after two unrated matches",
         {anchor, {"loss"}, {"loss"}, {"win"}, {"win", {}, {}, {}, 13'201, 85}},
         {gc(10'000, {}, 0), kUnrated, kUnrated, kUnrated, kUnrated}},
        {"a next reading more than 1200 from the previous rating",
         {anchor, {"win"}, {"win", {}, {}, {}, 11'201, 85}},
         {gc(10'000, {}, 0), kUnrated, kUnrated}},
        {"the match's own reading decides its change",
         {anchor, {"win", {}, {}, {}, 10'500, 95}, {"win", {}, {}, {}, 10'520, 85}},
         {gc(10'000, {}, 0), ocr(10'520, 20, 1), kUnrated}},
        {"no source, a rating, no reading: Steam's",
         {{"win", 10'000}, {"win", 10'025}},
         {gc(10'000, {}, 0), gc(10'025, 25, 1)}},
        {"no source and its own reading: rated again from the next reading",
         {anchor, {"win", 10'900, {}, {}, 10'000, 85}, {"win", {}, {}, {}, 10'030, 85}},
         {gc(10'000, {}, 0), ocr(10'030, 30, 1), kUnrated}},
        {"no source and its own reading, nothing after it: the rating goes",
         {anchor, {"win", 10'900, {}, {}, 10'000, 85}},
         {gc(10'000, {}, 0), kUnrated}},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM matches");
        std::vector<std::int64_t> ids;
        // Only the premier ids are collected, so index i means the same match in ids, matches and
        // expected.
        for (std::size_t i = 0; i < c.matches.size(); ++i) ids.push_back(insert(premier(c.matches[i], i)));
        // A casual match in between takes no part.
        insert(Row{.mode = "casual", .started_at = 100'001, .cs_rating = 1});
        // The casual row starts one second after match 0. If the pass counted it, match 1 would be
        // measured against a rating of 1 and lose its change.
        auto st = recompute();
        ASSERT_TRUE(st) << c.what << ": " << st.error();
        // EXPECT instead of ASSERT, so that one run shows every match of the case that differs.
        for (std::size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(rating_of(ids[i]), c.expected[i]) << c.what << ", match " << i;
    }
}

TEST_F(Reconcile, LiveRowRatesTheNewestMatchOnlyWhenCapturedAfterItsStart) {
    // The value is both the offset in seconds from the newest start and, when tested for zero
    // below, the expected outcome: a capture in the very second of the start does not count.
    for (std::int64_t after : {1, 0}) {
        exec("DELETE FROM matches");
        const auto older = insert(premier({"win", 10'000, {}, "gc"}, 0));
        const auto newest = insert(premier({"win"}, 1));
        // 103'600 is the start premier() gives index 1. A capture at 103'601 rates that match with
        // 10'040 - 10'000 = +40.
        set_live(10'040, 103'600 + after);
        // The clock stays close to the capture, because with kNow the live row would be far past
        // its three hours and would rate nothing.
        ASSERT_TRUE(recompute(103'700));
        EXPECT_EQ(rating_of(older), gc(10'000, {}, 0)) << after;
        EXPECT_EQ(rating_of(newest), after ? ocr(10'040, 40, 1) : kUnrated) << after;
    }
    // Without a premier match nothing is rated, and nothing fails.
    exec("DELETE FROM matches");
    EXPECT_TRUE(recompute(103'700));
}

TEST_F(Reconcile, SecondRunWritesNothing) {
    // One of each kind the pass has to settle: a rating without a source, a match rated by the
    // next reading, a stored change of 0 and a rating marked as read.
    const Match matches[] = {{"win", 10'000, {}, {}},
                             {"loss"},
                             {"win", {}, {}, {}, 9'980, 95},
                             {"win", 10'050, 0, "gc"},
                             {"tie", 10'900, {}, "ocr"}};
    for (std::size_t i = 0; i < std::size(matches); ++i) insert(premier(matches[i], i));
    ASSERT_TRUE(recompute());
    // The lock is held to the end because the raw connection is used below. That is why the pass
    // is called directly and not through recompute(), which would lock again.
    auto lock = db().lock();
    // SQLite counts each row an UPDATE touches, even when the new values equal the old ones. An
    // equal count therefore needs a pass that skips settled rows, not just one that arrives at the
    // same ratings.
    const int before = sqlite3_total_changes(lock->raw());
    ASSERT_TRUE(stats::recompute_deltas(lock.conn(), kNow));
    EXPECT_EQ(sqlite3_total_changes(lock->raw()), before);
}

// Histories grown one match at a time, each reconciled after its insert by
// the newest-match pass in one database and by the full pass in another:
// after every insert both hold the same ratings. The histories mix Steam's
// ratings, readings of every confidence, missing ratings, ties of start
// time, inserts out of order and live rows.
TEST_F(Reconcile, NewestMatchPassAgreesWithTheFullPass) {
    auto full_opened = stats::open_stats_db(dir_.path() / "full");
    ASSERT_TRUE(full_opened) << full_opened.error();
    // Refers into full_opened, which has to live until the end of the test.
    stats::StatsDb& full = **full_opened;

    // Turns all rating columns into one string, ordered by id, so that two databases compare with
    // a single ASSERT_EQ and a mismatch prints both tables. NULL is spelled out to keep it apart
    // from an empty text.
    auto ratings = [](stats::StatsDb& db) {
        std::string out;
        auto lock = db.lock();
        auto stmt = lock->prepare(
            "SELECT id, cs_rating, cs_rating_delta, cs_rating_source, rating_delta_exact FROM matches ORDER BY id");
        (void)stmt->for_each_row([&](const SqliteRow& row) {
            for (int i = 0; i < row.column_count(); ++i)
                out += (row.type(i) == SqlType::Null ? std::string("NULL") : std::string(row.raw_text(i))) + '|';
            out += '\n';
        });
        return out;
    };
    // The same insert for either database; the row id it returns is what the newest-match pass is
    // given.
    auto insert_into = [](stats::StatsDb& db, const Row& r) {
        auto lock = db.lock();
        auto stmt = lock->prepare(
            "INSERT INTO matches (map, mode, started_at, result, cs_rating, cs_rating_delta, cs_rating_source, "
            "ocr_pre_rating, ocr_confidence) VALUES ('de_ancient', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        EXPECT_TRUE(stmt->bind_all(r.mode, r.started_at, r.result, r.cs_rating, r.cs_rating_delta, r.cs_rating_source,
                                   r.ocr_pre_rating, r.ocr_confidence));
        EXPECT_TRUE(stmt->run());
        return lock->last_insert_rowid();
    };

    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Both databases are emptied alike before each history, so the inserts that follow can
        // receive equal ids in both.
        for (stats::StatsDb* d : {&db(), &full}) {
            auto lock = d->lock();
            ASSERT_TRUE(lock->exec("DELETE FROM matches; DELETE FROM live_rank"));
        }
        // The engine's output for a seed is fixed by the C++ standard, and the plain remainders
        // below keep it so, where a standard distribution could differ between libraries. A
        // failing seed and step can be replayed anywhere.
        std::mt19937 rng(seed);
        // Every call draws one number, so adding, removing or moving a call changes the whole rest
        // of the history.
        auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
        std::int64_t started = 100'000;
        std::int64_t rating = 10'000;
        const char* const results[] = {"win", "loss", "tie"};
        for (int step = 0; step < 60; ++step) {
            Row r;
            r.mode = chance(90) ? "premier" : "competitive";
            if (chance(15)) {
                // the same start as the match before
            } else if (chance(10)) {
                // Goes 3'600 to 18'000 seconds back from the last start in order, and leaves
                // started alone so that the next match continues from there.
                r.started_at = started - 3'600 * static_cast<std::int64_t>(1 + rng() % 5);  // out of order
            } else {
                started += 3'600;
            }
            // 1'000 stands for a start that no branch above has set. An out-of-order start cannot
            // be mistaken for it, as the lowest possible one is 100'000 - 18'000 = 82'000.
            if (r.started_at == 1'000) r.started_at = started;
            r.result = results[rng() % 3];
            // The remainder is made signed before the subtraction; unsigned, 0 - 30 would wrap to
            // a huge number. The step is -30 to +30.
            rating += static_cast<std::int64_t>(rng() % 61) - 30;
            // Up to 2'000 either way, enough to break the limits for results and for readings, so
            // refused values occur as well.
            if (chance(10)) rating += static_cast<std::int64_t>(rng() % 4'001) - 2'000;  // a jump
            if (chance(55)) {
                r.cs_rating = rating;
                // The range includes 0, the stored change that is recomputed and not taken as
                // Steam's.
                if (chance(60)) r.cs_rating_delta = static_cast<std::int64_t>(rng() % 61) - 30;
                if (chance(80)) r.cs_rating_source = "gc";
            }
            if (chance(40)) {
                // Within 20 of the current rating: minus 0 to 40, plus 20.
                r.ocr_pre_rating = rating - static_cast<std::int64_t>(rng() % 41) + 20;
                r.ocr_confidence = chance(75) ? 85 + static_cast<std::int64_t>(rng() % 15) : 60;
            }
            const bool live = chance(20);
            const std::int64_t live_rating = rating + 25;
            // Half an hour after or before the last start in order, so some live rows may rate a
            // match starting then and others may not. With now one hour after that start, the row
            // is at most 5'400 seconds old and never expired.
            const std::int64_t captured = started + (chance(70) ? 1'800 : -1'800);

            const std::int64_t id = insert_into(db(), r);
            // The ids have to agree, since ratings() prints them.
            ASSERT_EQ(insert_into(full, r), id);
            for (stats::StatsDb* d : {&db(), &full}) {
                auto lock = d->lock();
                // The live row of an earlier step must not linger, or a step without one would
                // still see it.
                ASSERT_TRUE(lock->exec("DELETE FROM live_rank"));
                if (live) {
                    ASSERT_TRUE(stats::live_rank_set(lock.conn(), live_rating, "de_ancient", captured));
                }
            }
            const std::int64_t now = started + 3'600;
            {
                auto lock = db().lock();
                // The id is that of the row just inserted, whether or not it is the latest by
                // start time or a premier match at all. The block ends the lock before ratings()
                // takes it again.
                ASSERT_TRUE(stats::recompute_newest_deltas(lock.conn(), id, now));
            }
            {
                auto lock = full.lock();
                ASSERT_TRUE(stats::recompute_deltas(lock.conn(), now));
            }
            // Stops at the first difference: each pass builds on the ratings already stored, so
            // later steps would only repeat it.
            ASSERT_EQ(ratings(db()), ratings(full)) << "after step " << step;
        }
    }
}

TEST_F(Reconcile, LiveRowExpiresAfterThreeHours) {
    // Exactly 3 * 3'600 = 10'800 seconds old at kNow, the last second in which the row still
    // counts.
    set_live(10'000, kNow - 10'800);
    {
        auto lock = db().lock();
        // The valid read has to come first, because the expired one below deletes the row.
        auto live = stats::live_rank_get(lock.conn(), kNow);
        ASSERT_TRUE(live);
        EXPECT_EQ(live->rating, 10'000);
        EXPECT_EQ(live->map, "de_ancient");
        EXPECT_FALSE(stats::live_rank_get(lock.conn(), kNow + 1)) << "10801 s old";
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM live_rank"), 0) << "the stale row is deleted";
    // Setting again replaces the one row.
    set_live(10'100, kNow);
    set_live(10'200, kNow + 5);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM live_rank"), 1);
    EXPECT_EQ(scalar("SELECT rating FROM live_rank"), 10'200);
}

class RejectReading : public Reconcile {
protected:
    // The votes held in memory beside the stored live row; a rejection gets both, as either could
    // bring the refused rating back.
    stats::LiveRatingState live_;
};

TEST_F(RejectReading, OnlyReadingsOfPremierMatchesCanBeRejected) {
    const auto steam = insert(premier({"win", 10'000, {}, "gc"}, 0));
    // It has a reading of its own, but no pass has run, so its source is still empty and it is
    // refused like a Steam rating.
    const auto unsourced = insert(premier({"win", 10'020, {}, {}, 10'000, 85}, 1));
    // Marked as read on purpose: the mode alone is the reason for the refusal, which is the same
    // as for an unknown id.
    const auto casual = insert(Row{.mode = "casual", .started_at = 200'000, .cs_rating_source = "ocr"});
    struct Case {
        std::int64_t id;
        const char* error;
    };
    const Case cases[] = {
        {steam, stats::kRejectGcText},
        {unsourced, stats::kRejectGcText},
        {casual, stats::kMatchNotFoundText},
        {9'999, stats::kMatchNotFoundText},
    };
    const auto before = dump();
    for (const auto& c : cases) {
        auto st = stats::rank_reject_reading(db(), &live_, c.id, kNow);
        ASSERT_FALSE(st) << c.id;
        EXPECT_EQ(st.error(), c.error) << c.id;
    }
    EXPECT_EQ(dump(), before) << "nothing changed";
}

TEST_F(RejectReading, ClearsTheNextMatchsReadingOrTheLiveRow) {
    const auto anchor = insert(premier({"win", 10'000, {}, "gc"}, 0));
    const auto rated = insert(premier({"win"}, 1));
    // This reading rates the match before it: 10'030 - 10'000 = +30.
    const auto next = insert(premier({"win", {}, {}, {}, 10'030, 85}, 2));
    // Captured after the start of the newest match, so it rates that one: 10'055 - 10'030 = +25.
    set_live(10'055, kNow - 60);
    live_.vote(10'055, "de_ancient");
    ASSERT_TRUE(recompute());
    ASSERT_EQ(rating_of(rated), ocr(10'030, 30, 1));
    ASSERT_EQ(rating_of(next), ocr(10'055, 25, 1)) << "rated by the live row";

    // The rejected rating is stored as a reading on the following match, so that row is cleared.
    // The ratings checked next are already reconciled, without a recompute() from the test.
    ASSERT_TRUE(stats::rank_reject_reading(db(), &live_, rated, kNow));
    EXPECT_EQ(scalar("SELECT ocr_pre_rating FROM matches WHERE id = " + std::to_string(next)), std::nullopt);
    EXPECT_EQ(scalar("SELECT ocr_confidence FROM matches WHERE id = " + std::to_string(next)), std::nullopt);
    EXPECT_EQ(rating_of(rated), kUnrated);
    EXPECT_EQ(rating_of(anchor), gc(10'000, {}, 0));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM live_rank"), 1) << "not the newest: the live row stays";

    // The newest match's rating came from the live row: it goes, and so do
    // the live votes.
    ASSERT_TRUE(stats::rank_reject_reading(db(), &live_, next, kNow));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM live_rank"), 0);
    EXPECT_FALSE(live_.take());
    EXPECT_EQ(rating_of(next), kUnrated);
}

}  // namespace
}  // namespace qivo::sync
