// GIF search and media resolution against a GIF proxy on 127.0.0.1: the
// paths asked, banned words, the reading of the replies, the library draw
// and the look-up by id.
#include "streaming/alerts/giphy_search.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "gif_proxy_fixture.hpp"

namespace qivo::streaming::alerts {
namespace {

using testing::reply;

// The query parts have a fixed order, with apiKey last and left out when the key is blank after
// trimming. " k y " loses its outer blanks and keeps the inner one as %20. The limit is held to
// 1..50, so top_n 0 asks for 1 and 200 asks for 50. The term is escaped byte by byte in UTF-8: the
// bytes C3 A9 become %C3%A9, while ~ . _ - pass as they are.
TEST(GiphySearchPath, EncodesTheTermTheKeyTheCapAndTheLimit) {
    struct Case {
        std::string key;
        std::uint32_t top_n;
        GiphyRating cap;
        std::string term;
        std::string path;
    } cases[] = {
        {"", 10, GiphyRating::pg_13, "cat videos & more",
         "/giphy/search?q=cat%20videos%20%26%20more&rating=pg-13&limit=10&type=gif"},
        {" k y ", 0, GiphyRating::g, "x", "/giphy/search?q=x&rating=g&limit=1&type=gif&apiKey=k%20y"},
        {"   ", 50, GiphyRating::r, "caf\xC3\xA9", "/giphy/search?q=caf%C3%A9&rating=r&limit=50&type=gif"},
        {"", 200, GiphyRating::pg, "a+b/~._-", "/giphy/search?q=a%2Bb%2F~._-&rating=pg&limit=50&type=gif"},
    };
    for (const auto& c : cases) EXPECT_EQ(build_giphy_search_path(c.key, c.top_n, c.cap, c.term), c.path) << c.term;
}

TEST(GiphyBannedWords, PickAndGlobalTermsMatchAsLowerCaseSubstrings) {
    GiphyConfig config;
    // Terms are trimmed before they are compared: " Stop " has to match in "BUS STOP", which has
    // no blank after the word. A blank term must be skipped, since an empty string is a substring
    // of every text and would ban "do g" below.
    config.global_banned_terms = {"  ", " Stop "};
    GiphyPick pick;
    pick.banned_terms = {"DOG", ""};
    EXPECT_TRUE(giphy_text_is_banned(config, pick, "hotdog"));
    EXPECT_TRUE(giphy_text_is_banned(config, pick, "BUS STOP"));
    EXPECT_TRUE(giphy_text_is_banned(config, pick, "\xC3\x89STOP"));  // Unicode lower case of the whole text
    EXPECT_FALSE(giphy_text_is_banned(config, pick, "do g"));
    EXPECT_FALSE(giphy_text_is_banned(GiphyConfig{}, GiphyPick{}, "anything"));
}

class GiphySearchTest : public ::testing::Test {
protected:
    // Reads config_ at the moment of the call, so a test sets the config and the proxy's answer
    // first and may change both between two calls.
    GiphyOutcome<ResolvedGiphyMedia> resolve(const GiphyPick& pick, std::optional<std::string_view> term = {},
                                             std::optional<std::string_view> avoid = {}) {
        return resolve_giphy_pick(clock_, config_, pick, term, avoid);
    }
    static GiphyPick search_pick() { return GiphyPick{}; }
    // "found <id> <url> <type>", "nothing", "rate_limited" or "failed".
    static std::string text(const GiphyOutcome<ResolvedGiphyMedia>& r) {
        // An outcome has two layers: an error, or a success that may still hold no media. The
        // error has to be ruled out before *r is read. The media type is written as JSON, so
        // expected strings carry it in quotes.
        if (!r) return r.error().rate_limited ? "rate_limited" : "failed";
        if (!*r) return "nothing";
        return "found " + (*r)->id + " " + (*r)->url + " " + write_json_text((*r)->media_type);
    }

    ManualClock clock_;  // whole seconds: the index is the play counter modulo n
    GiphyConfig config_;
    testing::FakeGifProxy proxy_;
};

// In these rows only the status makes a search fail, and only 429 sets rate_limited. A body with
// status 200 that cannot be read counts as no result, and an element with an empty url is passed
// over for the next one.
TEST_F(GiphySearchTest, RepliesAreReadAndBadOnesFindNothing) {
    struct Case {
        std::string what;
        testing::Reply answer;
        std::string outcome;
    } cases[] = {
        {"empty array", reply(200, "[]"), "nothing"},
        {"not JSON", reply(200, "<html>"), "nothing"},
        {"an element without url", reply(200, R"([{"id":"a"}])"), "nothing"},
        {"trailing text", reply(200, R"([{"id":"a","url":"u"}] x)"), "nothing"},
        {"one empty url", reply(200, R"([{"id":"a","url":""},{"id":"b","url":"ub"}])"), "found b ub \"gif\""},
        {"a banned id", reply(200, R"([{"id":"badcat","url":"u1"},{"id":"ok","url":"u2"}])"), "found ok u2 \"gif\""},
        {"status 500", reply(500, "{}"), "failed"},
        {"status 429", reply(429, "{}"), "rate_limited"},
    };
    // The ban applies to the ids in the reply too: "badcat" contains "cat", so the second item is
    // taken.
    config_.global_banned_terms = {"CAT"};
    for (const auto& c : cases) {
        proxy_.service().on("GET", "/giphy/search", c.answer);
        EXPECT_EQ(text(resolve(search_pick(), " funny ")), c.outcome) << c.what;
    }
    EXPECT_EQ(proxy_.targets().back(), "/giphy/search?q=funny&rating=pg-13&limit=10&type=gif");

    // A rate limit is the answer's status, not digits in the address the
    // failure names (a proxy at port 4290, or under a path like this one).
    proxy_.under("/at429");
    proxy_.service().on("GET", "/at429/giphy/search", reply(502, "{}"));
    EXPECT_EQ(text(resolve(search_pick(), "funny")), "failed");
    proxy_.service().on("GET", "/at429/giphy/search", reply(429, "{}"));
    EXPECT_EQ(text(resolve(search_pick(), "funny")), "rate_limited");
}

TEST_F(GiphySearchTest, BlankOrBannedTermsAndEmptyPoolsAskNothing) {
    config_.global_banned_terms = {"dog"};
    // Both pool terms are blank, so there is nothing to search for, and the caller's "cats" does
    // not step in for them.
    GiphyPick pool;
    pool.kind = GiphyPickKind::term_pool;
    pool.terms = {" ", ""};
    EXPECT_EQ(text(resolve(search_pick())), "nothing");
    EXPECT_EQ(text(resolve(search_pick(), "  ")), "nothing");
    // The term contains the banned "dog" and is refused before a request goes out.
    EXPECT_EQ(text(resolve(search_pick(), "HotDog")), "nothing");
    EXPECT_EQ(text(resolve(pool, "cats")), "nothing");
    // A blank term is a success with an empty list, not an error.
    auto candidates = search_giphy_candidates(search_scope(config_), search_pick(), " ");
    ASSERT_TRUE(candidates);
    EXPECT_TRUE(candidates->empty());
    EXPECT_TRUE(proxy_.targets().empty());

    // A pool searches one of its own terms and ignores the caller's.
    pool.terms = {" corgi "};
    proxy_.hits(R"([{"id":"c1","url":"uc"}])");
    EXPECT_EQ(text(resolve(pool, "cats")), "found c1 uc \"gif\"");
    EXPECT_EQ(proxy_.targets(), std::vector<std::string>{"/giphy/search?q=corgi&rating=pg-13&limit=10&type=gif"});
}

TEST_F(GiphySearchTest, CandidatesKeepTheWholeListInReplyOrder) {
    // An element may be an object or an array in the order id, url, so ["c","3"] reads as id c
    // with url 3. Item b drops out for its empty url.
    proxy_.hits(R"([{"id":"a","url":"1"},{"id":"b","url":""},["c","3"]])");
    auto list = search_giphy_candidates(search_scope(config_), search_pick(), " x ");
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<GiphyMediaRef>{{"a", "1"}, {"c", "3"}}));
}

TEST_F(GiphySearchTest, TheLibraryDrawAvoidsTheLastItemOnlyWhenThereIsAChoice) {
    // Group g2 holds b and c, but c has no url, so b is the only candidate and is returned even
    // when it is the one to avoid. Group g1 holds a and b, so there the avoided item can be left
    // out.
    config_.library = {testing::gif_item("a", "ua", {"g1"}),
                       testing::gif_item("b", "ub", {"g1", "g2"}, GiphyItemMedia::clip),
                       testing::gif_item("c", "", {"g2"}, GiphyItemMedia::sticker)};
    GiphyPick pick;
    pick.kind = GiphyPickKind::collection;

    pick.group_id = "g2";  // one item with a url
    EXPECT_EQ(text(resolve(pick, std::nullopt, "b")), "found b ub \"clip\"");
    pick.group_id = "nope";
    EXPECT_EQ(text(resolve(pick)), "nothing");
    pick.group_id = "g1";
    // Whichever item the index lands on, avoiding it gives the other.
    const auto landed = resolve(pick);
    ASSERT_TRUE(landed && *landed);
    const std::string other = (*landed)->id == "a" ? "b" : "a";
    EXPECT_EQ((*resolve(pick, std::nullopt, (*landed)->id))->id, other);
    // An empty group id draws from the whole library.
    pick.group_id = "";
    for (int i = 0; i < 4; ++i) EXPECT_NE((*resolve(pick))->id, "c") << "an item without a url is never drawn";
    EXPECT_TRUE(proxy_.targets().empty());
}

TEST(GiphyRandomIndex, SubSecondNanosecondsPlusThePlayCounter) {
    // The whole seconds drop out of the index: 10 s and 7 ns contribute 7.
    ManualClock clock{Clock::WallTime{std::chrono::seconds{10}} + std::chrono::nanoseconds{7}};
    // Other tests may have moved the counter, so its present value is read instead of assumed. The
    // same snapshot serves the last check too, which holds only if computing an index does not
    // advance the counter.
    const std::uint64_t counter = giphy_play_counter().load();
    EXPECT_EQ(giphy_random_index(clock, 1000), (7 + counter) % 1000);
    EXPECT_EQ(giphy_random_index(clock, 1), 0u);
    // A time before the epoch contributes nothing, neither the 3 ns nor a negative remainder, and
    // leaves the counter alone.
    ManualClock before_epoch{Clock::WallTime{-std::chrono::seconds{5}} + std::chrono::nanoseconds{3}};
    EXPECT_EQ(giphy_random_index(before_epoch, 1000), counter % 1000);
}

TEST_F(GiphySearchTest, LookUpByIdBuildsItsPathAndReadsTheAnswer) {
    proxy_.service().on("GET", "/giphy/byid", reply(200, R"({"id":"a","type":"gif","gifUrl":"g","more":1})"));
    // Key and id are trimmed before they enter the path. A sticker adds media=sticker, while the
    // clip looked up next adds no media part. The unknown key "more" is ignored and the absent
    // audioUrl is written as null.
    auto found = lookup_giphy_by_id(" k ", " abc123 ", GiphyItemMedia::sticker);
    ASSERT_TRUE(found);
    EXPECT_EQ(write_json_text(*found), R"({"id":"a","type":"gif","audioUrl":null,"gifUrl":"g"})");
    ASSERT_TRUE(lookup_giphy_by_id("", "abc123", GiphyItemMedia::clip));
    EXPECT_EQ(proxy_.targets(), (std::vector<std::string>{"/giphy/byid?id=abc123&media=sticker&apiKey=k",
                                                          "/giphy/byid?id=abc123"}));

    // A hyphen, a blank, an inner space and a non-ASCII letter each make the id invalid. The
    // refusal is an error without the rate limit flag, so a caller can tell it from a 429.
    for (const char* id : {"abc-123", "  ", "a b", "\xC3\xA9"}) {
        auto refused = lookup_giphy_by_id("", id, GiphyItemMedia::gif);
        ASSERT_FALSE(refused) << id;
        EXPECT_FALSE(refused.error().rate_limited);
    }
    EXPECT_EQ(proxy_.targets().size(), 2u) << "a bad id asks nothing";

    // Unlike a search, a look-up treats an unreadable answer with status 200 as a failure: the
    // first row lacks its id, the second repeats it.
    struct Case {
        testing::Reply answer;
        bool rate_limited;
    } failures[] = {
        {reply(200, R"({"type":"gif"})"), false},
        {reply(200, R"({"id":"a","id":"b","type":"gif"})"), false},
        {reply(500, "{}"), false},
        {reply(429, "{}"), true},
    };
    for (const auto& f : failures) {
        proxy_.service().on("GET", "/giphy/byid", f.answer);
        auto failed = lookup_giphy_by_id("", "abc", GiphyItemMedia::gif);
        ASSERT_FALSE(failed) << f.answer.body;
        EXPECT_EQ(failed.error().rate_limited, f.rate_limited) << f.answer.body;
    }
}

}  // namespace
}  // namespace qivo::streaming::alerts
