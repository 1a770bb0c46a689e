// Where a GIF alert's media comes from: picks, library items and groups in
// both forms with their exact failure texts, the pick's tidying, and the
// reading of a search answer.
#include "streaming/config/giphy_media.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qivo::streaming::alerts {
namespace {

// Reads the text as a T and folds both results into one string, so a table row can hold either.
// The "ok " prefix keeps a written record from being mistaken for an error text. json::parse
// throws on malformed JSON, so each row must be well-formed and differ only in shape or values.
template <class T>
std::string outcome(std::string_view text) {
    auto r = read_json<T>(JsonView(json::parse(text)));
    return r ? "ok " + write_json_text(*r) : r.error();
}

// Compared as text, so key order counts as well as values: a reordered field in the writer fails
// here.
constexpr std::string_view kDefaultPickText =
    R"({"kind":"search","groupId":"","terms":[],"ratingCap":"pg-13","topN":10,"bannedTerms":[]})";

// Covers the object form, where keys name the fields, and the array form, where position does. In
// both, what is absent takes its default, so "{}" and "[]" read alike.
TEST(GiphyMediaRecords, ReadInBothFormsAndWriteEveryKeyInOrder) {
    EXPECT_EQ(write_json_text(GiphyPick{}), kDefaultPickText);
    const std::string ok_default = "ok " + std::string(kDefaultPickText);
    // Unknown keys such as "future" are passed over, but an array may not be longer than the
    // record: seven elements against six fields is an error. An enum may be a string or a map with
    // one key whose value is null, so {"pg":null} reads as "pg". The topN rows sit on the edges of
    // u32: 4294967295 is read, 4294967296 is refused. Reading does not tidy, so topN 0 and the
    // term " a " come through as they are.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"{}", ok_default},
        {"[]", ok_default},
        {R"({"kind":"collection","future":{"a":1}})",
         R"(ok {"kind":"collection","groupId":"","terms":[],"ratingCap":"pg-13","topN":10,"bannedTerms":[]})"},
        {R"(["term_pool",""])",
         R"(ok {"kind":"term_pool","groupId":"","terms":[],"ratingCap":"pg-13","topN":10,"bannedTerms":[]})"},
        {R"({"ratingCap":{"pg":null},"topN":0,"terms":[" a ",""]})",
         R"(ok {"kind":"search","groupId":"","terms":[" a ",""],"ratingCap":"pg","topN":0,"bannedTerms":[]})"},
        {R"({"topN":4294967295})",
         R"(ok {"kind":"search","groupId":"","terms":[],"ratingCap":"pg-13","topN":4294967295,"bannedTerms":[]})"},
        {R"(["term_pool","",[],"g",10,[],null])", "invalid length 7, expected fewer elements in array"},
        {R"({"ratingCap":"PG"})", "unknown variant `PG`, expected one of `g`, `pg`, `pg-13`, `r`"},
        {R"({"ratingCap":{"pg":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"ratingCap":{"pg":null,"g":null}})", "invalid value: map, expected map with a single key"},
        {R"({"ratingCap":13})", "invalid type: integer `13`, expected string or map"},
        {R"({"kind":"random"})", "unknown variant `random`, expected one of `search`, `collection`, `term_pool`"},
        {R"({"topN":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"topN":10.0})", "invalid type: floating point `10.0`, expected u32"},
        {R"({"topN":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"terms":"cat"})", R"(invalid type: string "cat", expected a sequence)"},
        {"null", "invalid type: null, expected struct GiphyPick"},
    };
    for (const auto& [text, want] : rows) EXPECT_EQ(outcome<GiphyPick>(text), want) << text;

    // One bad item fails the whole list: in the third row the first item is fine, yet the answer
    // is just the second item's error. Repeated groupIds and a negative addedAt are kept as read.
    const std::vector<std::pair<std::string, std::string>> library_rows = {
        {R"([{"id":"a","url":"u"}])",
         R"(ok [{"id":"a","media":"gif","url":"u","giphyId":"","thumbUrl":"","title":"","hasSound":false,)"
         R"("groupIds":[],"addedAt":0}])"},
        {R"([["a","clip","u","g1","t","T",true,["x","x"],-1700000000000]])",
         R"(ok [{"id":"a","media":"clip","url":"u","giphyId":"g1","thumbUrl":"t","title":"T","hasSound":true,)"
         R"("groupIds":["x","x"],"addedAt":-1700000000000}])"},
        {R"([{"id":"a","url":"u"},{"id":"b","hasSound":1}])", "invalid type: integer `1`, expected a boolean"},
        {R"([{"id":"a","groupIds":null}])", "invalid type: null, expected a sequence"},
        {R"([{"media":"Sticker"}])", "unknown variant `Sticker`, expected one of `gif`, `sticker`, `clip`"},
        {R"([["a","gif","u","g","t","T",false,[],0,null]])", "invalid length 10, expected fewer elements in array"},
        {R"({"id":"a"})", "invalid type: map, expected a sequence"},
    };
    for (const auto& [text, want] : library_rows) EXPECT_EQ(outcome<std::vector<GiphyMediaItem>>(text), want) << text;

    // The array form may stop early, leaving name empty, but a third element is refused even when
    // it is 0.
    EXPECT_EQ(outcome<GiphyGroup>(R"(["g1"])"), R"(ok {"id":"g1","name":""})");
    EXPECT_EQ(outcome<GiphyGroup>(R"(["g1","n",0])"), "invalid length 3, expected fewer elements in array");
}

// Range and blanks are handled by normalize_giphy_pick, after reading, so the rows feed it values
// that the reader lets through.
TEST(GiphyMediaRecords, NormalisedPickTrimsTermsAndBringsTheHitCountIntoRange) {
    struct Row {
        std::string text;
        std::string want;
    };
    const std::vector<Row> rows = {
        {R"({"topN":0})", R"({"kind":"search","groupId":"","terms":[],"ratingCap":"pg-13","topN":1,"bannedTerms":[]})"},
        {R"({"topN":80})",
         R"({"kind":"search","groupId":"","terms":[],"ratingCap":"pg-13","topN":50,"bannedTerms":[]})"},
        {R"({"topN":50})",
         R"({"kind":"search","groupId":"","terms":[],"ratingCap":"pg-13","topN":50,"bannedTerms":[]})"},
        {R"({"kind":"collection","groupId":" g1\t","terms":[""," cat ","Cat","cat"],"ratingCap":"r",)"
         R"("bannedTerms":["\u00a0","  Bad "]})",
         R"({"kind":"collection","groupId":"g1","terms":["cat","Cat","cat"],"ratingCap":"r","topN":10,)"
         R"("bannedTerms":["Bad"]})"},
    };
    for (const Row& row : rows) {
        auto pick = read_json<GiphyPick>(JsonView(json::parse(row.text)));
        // Has to be fatal, since the next lines dereference the pick.
        ASSERT_TRUE(pick) << row.text;
        normalize_giphy_pick(*pick);
        EXPECT_EQ(write_json_text(*pick), row.want) << row.text;
    }
}

// Two outcomes must be kept apart here: an empty id or url costs that one hit, while a fault in
// shape costs the whole answer.
TEST(GiphySearchAnswer, AnyFaultGivesNoHitsAndHitsWithoutIdOrUrlAreDropped) {
    // An empty url in the third row drops "a" and leaves "b", but in the row where "b" has no url
    // at all even the good "a" is lost. A repeated key, a null or number for url, an array of the
    // wrong length, and text after the closing bracket count as faults too; trailing white space
    // does not. Ids and urls are not trimmed.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"([{"id":"a","url":"u"},["b","v"]])", R"([{"id":"a","url":"u"},{"id":"b","url":"v"}])"},
        {" [ {\"url\":\"u\",\"rating\":\"g\",\"id\":\"a\"} ]\n\t ", R"([{"id":"a","url":"u"}])"},
        {R"([{"id":"a","url":""},{"id":"","url":"w"},{"id":"b","url":"v"}])", R"([{"id":"b","url":"v"}])"},
        {R"([{"id":" a ","url":" u "}])", R"([{"id":" a ","url":" u "}])"},
        {"[]", "[]"},
        {R"({"data":[{"id":"a","url":"u"}]})", "[]"},
        {R"([{"id":"a","url":"u"},{"id":"b"}])", "[]"},
        {R"([{"id":"a","url":"u","id":"b"}])", "[]"},
        {R"([{"id":"a","url":"u"}] [])", "[]"},
        {R"([{"id":"a","url":"u"}]x)", "[]"},
        {R"([{"id":"a","url":null}])", "[]"},
        {R"([{"id":"a","url":5}])", "[]"},
        {R"([["a"]])", "[]"},
        {R"([["a","u","x"]])", "[]"},
        {R"([{"id":"a","url":"u"})", "[]"},
        {"", "[]"},
        {"null", "[]"},
    };
    // The reader hands back a list with no error beside it, so a failed answer and an empty one
    // both write as "[]".
    for (const auto& [body, want] : rows) EXPECT_EQ(write_json_text(read_giphy_search_hits(body)), want) << body;

    // The strict reader's own texts, which the answer reader turns into no hits.
    EXPECT_EQ(read_json_text<GiphyMediaRef>(R"(["a"])").error(),
              "invalid length 1, expected struct GiphyMediaRef with 2 elements");
    // Unlike a pick, a media reference has no defaults to fall back on, so a missing key is an
    // error, as is a short array.
    EXPECT_EQ(read_json_text<GiphyMediaRef>(R"({"id":"a"})").error(), "missing field `url`");
}

}  // namespace
}  // namespace qivo::streaming::alerts
