// The Premier season table (runtime key or built-in), the two commands that
// hand it and the coin overrides to the page, and the per-season statistics.
#include "stats/premier_seasons.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/remote_config.hpp"
#include "core/clock.hpp"
#include "support/dispatch_fixture.hpp"

namespace qivo::stats {
namespace {

// Sets a runtime key for the test and removes it afterwards.
class RuntimeKey {
public:
    // name_ is initialised before the body runs, so set() already knows which key to write, and
    // the destructor writes to that same key.
    RuntimeKey(std::string name, std::string value) : name_(std::move(name)) { set(value); }
    ~RuntimeKey() { set(""); }
    // The braces nest one entry, name_ to value, under "runtime_keys". Calling this again on a
    // live object swaps the value, as the coin override test does.
    void set(const std::string& value) { app::load_runtime_keys({{"runtime_keys", {{name_, value}}}}); }

private:
    std::string name_;
};

// Keeps only the season numbers, in table order, so one comparison shows both which rows survived
// and how they were sorted.
std::vector<std::uint32_t> numbers(const SeasonTable& t) {
    std::vector<std::uint32_t> out;
    for (const auto& r : t) out.push_back(r.number);
    return out;
}

// The expected table, in Unix seconds. Seasons 2, 3, 4 and 5 meet end to start, but season 1 ends
// 81,840 seconds before season 2 starts, which leaves a gap that belongs to no season. Season 5
// has no end.
const SeasonTable& builtin() {
    static const SeasonTable t = {{1, 1677628800, 1738025760},
                                  {2, 1738107600, 1752624000},
                                  {3, 1752624000, 1769036280},
                                  {4, 1769036280, 1783551060},
                                  {5, 1783551060, std::nullopt}};
    return t;
}

TEST(PremierSeasonTable, BuiltInTableUnlessTheKeyReads) {
    EXPECT_EQ(load_premier_seasons(), builtin());
    // Each text must yield the complete built-in table. The month 13 row is dropped for its date
    // and leaves nothing to use, while the row without a number discards the key even though the
    // row before it is good.
    const std::vector<std::pair<std::string, std::string>> unusable = {
        {"empty array", "[]"},
        {"not JSON", "x"},
        {"only row in month 13", R"([{"number":9,"startsAt":"2025-13-01"}])"},
        {"a row without number spoils the key",
         R"([{"number":9,"startsAt":"2025-01-01"},{"startsAt":"2025-02-01"}])"},
        {"a number that is not u32", R"([{"number":-1,"startsAt":"2025-01-01"}])"},
        {"a repeated key", R"([{"number":9,"number":8,"startsAt":"2025-01-01"}])"},
        {"a date of the wrong type", R"([{"number":9,"startsAt":20250101}])"},
        {"an element that is not an object", R"([[9,"2025-01-01",null]])"},
        {"trailing text", R"([{"number":9,"startsAt":"2025-01-01"}] x)"},
    };
    for (const auto& [name, text] : unusable) {
        SCOPED_TRACE(name);
        // Declared inside the loop so that its destructor runs before the next text is set.
        RuntimeKey key("premier_seasons", text);
        EXPECT_EQ(load_premier_seasons(), builtin());
    }
}

TEST(PremierSeasonTable, KeyRowsAreSortedStablyAndBadDatesDropOnlyTheirRow) {
    // Five rows go in and three come out: 8 has a null start and 9 an unreadable end. Season 7 is
    // written first but sorted last, and its unknown "note" does no harm.
    RuntimeKey key("premier_seasons", R"([
        {"number":7,"startsAt":"2027-01-01","endsAt":null,"note":"x"},
        {"number":6,"startsAt":"2026-01-01","endsAt":"2026-06-01"},
        {"number":6,"startsAt":"2026-06-01"},
        {"number":8,"startsAt":null},
        {"number":9,"startsAt":"2028-01-01","endsAt":"soon"}])");
    const auto table = load_premier_seasons();
    EXPECT_EQ(numbers(table), (std::vector<std::uint32_t>{6, 6, 7}));
    // Both rows carry number 6, so only their start dates can show that they kept the order they
    // were given in.
    EXPECT_EQ(table[0].starts_at, *parse_iso8601_utc("2026-01-01"));
    EXPECT_EQ(table[1].starts_at, *parse_iso8601_utc("2026-06-01"));
    EXPECT_EQ(table[1].ends_at, std::nullopt);
}

TEST(PremierSeasonTable, LatestCompletedSeasonAtTheEdges) {
    // A season counts as completed from its end instant on: at 1752624000 season 2 has just ended,
    // one second earlier the answer is still 1, and one second before season 1 ends there is none.
    EXPECT_EQ(latest_completed_season(builtin(), 1752624000), 2u);
    EXPECT_EQ(latest_completed_season(builtin(), 1752623999), 1u);
    EXPECT_EQ(latest_completed_season(builtin(), 1738025759), std::nullopt);
}

TEST(PremierSeasonCommands, MetaMarksCompletedSeasonsAndOverridesPassObjectsOnly) {
    // This instant, 1772323200, lies inside season 4, so seasons 1 to 3 are over, 4 is running and
    // 5 has not begun. The clock is declared before the fixture and therefore outlives the App
    // that is given it.
    ManualClock clock(Clock::WallTime{std::chrono::seconds{*parse_iso8601_utc("2026-03-01T00:00:00Z")}});
    qivo::testing::DispatchFixture f;
    f.app = std::make_unique<app::App>(f.shell, web::AppContext{}, clock);
    f.install();

    auto meta = f.shell.invoke("premier_seasons_meta");
    ASSERT_TRUE(meta.ok) << meta.json;
    EXPECT_EQ(meta.json,
              R"([{"number":1,"completed":true,"isLatestCompleted":false},)"
              R"({"number":2,"completed":true,"isLatestCompleted":false},)"
              R"({"number":3,"completed":true,"isLatestCompleted":true},)"
              R"({"number":4,"completed":false,"isLatestCompleted":false},)"
              R"({"number":5,"completed":false,"isLatestCompleted":false}])");

    EXPECT_EQ(f.shell.invoke("premier_coin_overrides").json, "{}");
    {
        RuntimeKey key("premier_coin_overrides", "[1]");
        EXPECT_EQ(f.shell.invoke("premier_coin_overrides").json, "{}");
        // The same guard object is reused, so the key goes straight from an array to text that is
        // not JSON.
        key.set("not json");
        EXPECT_EQ(f.shell.invoke("premier_coin_overrides").json, "{}");
        key.set(R"({"5":{"coin":"gold"},"1":[1,2]})");
        // Parsed values are compared, so the order of the members is left open: the key lists "5"
        // first, the expected text "1".
        EXPECT_EQ(nlohmann::json::parse(f.shell.invoke("premier_coin_overrides").json),
                  nlohmann::json::parse(R"({"1":[1,2],"5":{"coin":"gold"}})"));
    }
}

SeasonMatch win(std::int64_t at, std::optional<std::int64_t> rating = std::nullopt) { return {at, rating, "win"}; }

TEST(SeasonStats, MatchesFallIntoTheirSeasonOrNone) {
    // The first match falls on the shared instant of seasons 2 and 3 and belongs to 3, and the
    // second, one second earlier, to 2. The next two lie at season 1's end and in the gap after
    // it, and the fifth is a second before season 1, so those three count nowhere.
    const std::vector<SeasonMatch> matches = {
        win(1752624000), win(1752623999), win(1738025760), win(1738100000), win(1677628799), {1752700000, {}, "Win"},
        {1752700001, {}, "draw"}, {1752700002, {}, "loss"}, {1752700003, {}, "tie"},
    };
    const auto stats = compute_season_stats(matches, builtin(), 1770000000);
    // Only seasons that have matches get an entry, the newest first.
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].season, 3u);
    EXPECT_EQ(stats[0].wins, 1);
    EXPECT_EQ(stats[0].losses, 1);
    EXPECT_EQ(stats[0].ties, 1);
    EXPECT_EQ(stats[0].games_seen, 5) << "\"Win\" and \"draw\" count as games only";
    EXPECT_TRUE(stats[0].is_latest_completed);
    EXPECT_EQ(stats[1].season, 2u);
    EXPECT_EQ(stats[1].games_seen, 1);
    EXPECT_FALSE(stats[1].is_latest_completed);
    EXPECT_TRUE(compute_season_stats({}, builtin(), 1770000000).empty());
}

TEST(SeasonStats, EligibilityBarsAndTiers) {
    // Spaces the wins one second apart from the season's start, so even 200 of them stay inside
    // that season.
    auto wins_in = [](std::int64_t season_start, int n, std::optional<std::int64_t> rating = std::nullopt) {
        std::vector<SeasonMatch> m;
        for (int i = 0; i < n; ++i) m.push_back(win(season_start + i, rating));
        return m;
    };
    struct Case {
        int wins;
        bool eligible;
        std::uint8_t bars;
    };
    // 25 wins are the threshold for eligibility and the first bar. 130 wins give 5 bars, as 130 /
    // 25 = 5.2 rounded down.
    for (const Case& c : {Case{24, false, 0}, Case{25, true, 1}, Case{130, true, 5}}) {
        const auto s = compute_season_stats(wins_in(1752624000, c.wins), builtin(), 0).at(0);
        EXPECT_EQ(s.eligible, c.eligible) << c.wins;
        EXPECT_EQ(s.bars, c.bars) << c.wins;
    }
    // Season 1: eligible only with a rated match, never any bars.
    EXPECT_FALSE(compute_season_stats(wins_in(1677628800, 200), builtin(), 0).at(0).eligible);
    const auto rated = compute_season_stats(wins_in(1677628800, 200, 100), builtin(), 0).at(0);
    EXPECT_TRUE(rated.eligible);
    EXPECT_EQ(rated.bars, 0);

    // A tier spans 5,000 points: 29999 / 5000 is 5 in whole numbers, plus one gives 6. An absent
    // or negative rating is held at 1, and 30000 and above at 7.
    const std::vector<std::pair<std::optional<std::int64_t>, std::uint8_t>> tiers = {
        {std::nullopt, 1}, {-5, 1}, {4999, 1}, {5000, 2}, {29999, 6}, {30000, 7}, {41000, 7}};
    for (const auto& [best, tier] : tiers) EXPECT_EQ(rating_tier(best), tier);
}

TEST(SeasonStats, LastRatingIsTheLatestAndTheLaterOfEqualInstants) {
    // The two later matches share an instant, so the one further down the list, 8000, is the last
    // rating. The tier follows the best rating: 15000 / 5000 + 1 = 4, where 8000 would give 2.
    const auto s = compute_season_stats({win(1752700100, 9000), win(1752700100, 8000), win(1752700000, 15000)},
                                        builtin(), 0)
                       .at(0);
    EXPECT_EQ(s.best_rating, 15000);
    EXPECT_EQ(s.last_rating, 8000);
    EXPECT_EQ(s.tier_index, 4);
    const auto order = compute_season_stats({win(1769036280), win(1752624000), win(1677628800)}, builtin(), 0);
    std::vector<std::uint32_t> seasons;
    for (const auto& x : order) seasons.push_back(x.season);
    EXPECT_EQ(seasons, (std::vector<std::uint32_t>{4, 3, 1}));
}

TEST(SeasonStats, JsonFormKeepsTheKeyOrderAndReadsAbsentRatingsAsNull) {
    SeasonStat s{3, 25, 1, 0, 26, 12000, std::nullopt, true, 3, 1, false};
    EXPECT_EQ(write_json_text(s),
              R"({"season":3,"wins":25,"losses":1,"ties":0,"gamesSeen":26,"bestRating":12000,"lastRating":null,)"
              R"("eligible":true,"tierIndex":3,"bars":1,"isLatestCompleted":false})");
    // "lastRating" is left out and "extra" added, yet the result equals s: an absent rating reads
    // as none and an unknown key is skipped.
    auto back = read_json_text<SeasonStat>(
        R"({"season":3,"wins":25,"losses":1,"ties":0,"gamesSeen":26,"bestRating":12000,"eligible":true,)"
        R"("tierIndex":3,"bars":1,"isLatestCompleted":false,"extra":1})");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
    // A tier index of 300 does not fit the field, so reading must fail and not wrap round to 44.
    EXPECT_FALSE(read_json_text<SeasonStat>(
        R"({"season":3,"wins":25,"losses":1,"ties":0,"gamesSeen":26,"eligible":true,"tierIndex":300,"bars":1,)"
        R"("isLatestCompleted":false})"));
}

}  // namespace
}  // namespace qivo::stats
