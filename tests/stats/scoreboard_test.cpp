/*
 * Checks that scoreboards survive the way from JSON text to lines and back, which texts are
 * refused, and when a stored text may be kept unchanged. The cases are mostly made by replacing
 * one piece of a single well-formed line, so each differs from accepted text in one respect.
 * parse_scoreboard and scoreboard_to_json serve as the reference: StoredScoreboard must accept the
 * same texts and hold what writing the parsed lines gives.
 */
#include "stats/scoreboard.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace qivo::stats {
namespace {

// Has its keys in exactly the order the writer uses and no blanks, because the tests compare whole
// texts with it. The replacements below quote pieces of it, so a change here must be carried over
// to them.
constexpr std::string_view kLine =
    R"({"accountId":7,"steamId64":"76561197960265735","team":1,"isSelf":true,"name":"ace","kills":21,"deaths":14,)"
    R"("assists":3,"hsKills":9,"mvps":4,"score":52,"avatar":null,"rounds":[{"kills":2,"died":false},{"kills":0,"died":true}]})";

// Lacks name, avatar and rounds, the three keys that may be absent.
constexpr const char* kMinimal =
    R"([{"accountId":1,"steamId64":"2","team":0,"isSelf":false,"kills":0,"deaths":0,"assists":0,"hsKills":0,)"
    R"("mvps":0,"score":0}])";

TEST(Scoreboard, ReadAndWrittenAgainKeepsEveryValueAndTheKeyOrder) {
    const std::string text = "[" + std::string(kLine) + "]";
    auto lines = parse_scoreboard(text);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    const ScoreboardPlayer& p = (*lines)[0];
    EXPECT_EQ(p.account_id, 7u);
    EXPECT_EQ(p.steam_id64, "76561197960265735");
    EXPECT_EQ(p.team, 1);
    EXPECT_TRUE(p.is_self);
    EXPECT_EQ(p.name, "ace");
    EXPECT_EQ(p.hs_kills, 9);
    EXPECT_EQ(p.avatar, std::nullopt);
    EXPECT_EQ(p.rounds, (std::vector<RoundStat>{{2, false}, {0, true}}));
    // Equal text proves more than equal values: key order, the null avatar and the spacing have to
    // match too.
    EXPECT_EQ(scoreboard_to_json(*lines), text);

    // Unknown names are written as null, and rounds always.
    auto minimal = parse_scoreboard(kMinimal);
    ASSERT_TRUE(minimal);
    EXPECT_EQ((*minimal)[0].name, std::nullopt);
    EXPECT_TRUE((*minimal)[0].rounds.empty());
    EXPECT_EQ(scoreboard_to_json(*minimal),
              R"([{"accountId":1,"steamId64":"2","team":0,"isSelf":false,"name":null,"kills":0,"deaths":0,)"
              R"("assists":0,"hsKills":0,"mvps":0,"score":0,"avatar":null,"rounds":[]}])");
}

TEST(Scoreboard, ReadingRules) {
    const std::string base(kLine);
    // Replaces the first occurrence only and adds the brackets. If the piece is not found,
    // std::string::replace throws, so an outdated case cannot pass unnoticed.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string s = base;
        s.replace(s.find(from), from.size(), to);
        return "[" + s + "]";
    };
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    // Limits are tried one step beyond: 256 for a team, 2147483648 for a counter. 4.0 is refused
    // although its value is whole, and rounds may be absent but not null. A known key given twice
    // is an error, with neither value winning.
    const Case cases[] = {
        {"an empty array", "[]", true},
        {"surrounding white space", " \n[]\t ", true},
        {"an unknown key is skipped", with(R"("team":1,)", R"("team":1,"later":{"x":[1,2]},)"), true},
        {"name, avatar and rounds absent", kMinimal, true},
        {"a negative counter", with(R"("score":52)", R"("score":-2)"), true},
        {"isSelf missing", with(R"("isSelf":true,)", ""), false},
        {"steamId64 as a number", with(R"("steamId64":"76561197960265735")", R"("steamId64":76561197960265735)"),
         false},
        {"a round's kills above 255", with(R"({"kills":2,"died":false})", R"({"kills":300,"died":false})"), false},
        {"a round without died", with(R"({"kills":2,"died":false})", R"({"kills":2})"), false},
        {"team above 255", with(R"("team":1)", R"("team":256)"), false},
        {"accountId negative", with(R"("accountId":7)", R"("accountId":-7)"), false},
        {"a counter beyond 32 bits", with(R"("kills":21)", R"("kills":2147483648)"), false},
        {"a fraction", with(R"("mvps":4)", R"("mvps":4.0)"), false},
        {"rounds null", with(R"("rounds":[{"kills":2,"died":false},{"kills":0,"died":true}])", R"("rounds":null)"),
         false},
        {"a known key twice", with(R"("mvps":4)", R"("mvps":4,"mvps":5)"), false},
        {"a known key twice in a round", with(R"({"kills":2,"died":false})", R"({"kills":2,"died":false,"died":true})"),
         false},
        {"text after the array", "[] x", false},
        {"an object, not an array", std::string(kLine), false},
        {"not JSON", "not json", false},
        {"empty text", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_scoreboard(c.text).has_value(), c.accepted) << c.what;
}

TEST(Scoreboard, StoredFormIsKeptAsItStandsOnlyWhenWritingItAgainGivesTheSameText) {
    const std::string base = "[" + std::string(kLine) + "]";
    // Unlike the helper in the test above, this one adds no brackets, since base already has them.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string s = base;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char* what;
        std::string text;
        bool verbatim;  // kept as stored; otherwise read and written again (or none)
    };
    const Case cases[] = {
        {"as written", base, true},
        {"an empty array", "[]", true},
        {"two lines", "[" + std::string(kLine) + "," + std::string(kLine) + "]", true},
        {"escapes the writer uses", with(R"("ace")", R"("a\"c\\e\n\u001f\t")"), true},
        {"UTF-8 as it is", with(R"("ace")", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""), true},
        {"a long name, escapes past the first eight letters",
         with(R"("ace")", "\"a long plain name\x7f with \\\"quotes\\\" and \xc3\xa9 after it\""), true},
        {"largest values", with(R"("accountId":7)", R"("accountId":4294967295)"), true},
        {"smallest counter", with(R"("kills":21)", R"("kills":-2147483648)"), true},
        {"blanks", with(R"("team":1,)", R"("team": 1,)"), false},
        {"a line break at the end", base + "\n", false},
        {"keys in another order", with(R"("team":1,"isSelf":true)", R"("isSelf":true,"team":1)"), false},
        {"an unknown key", with(R"("team":1,)", R"("team":1,"later":0,)"), false},
        {"name absent", with(R"("name":"ace",)", ""), false},
        {"an escaped slash", with(R"("ace")", R"("a\/ce")"), false},
        {"an escaped letter", with(R"("ace")", R"("\u0061ce")"), false},
        {"an escaped accent", with(R"("ace")", R"("\u00e9")"), false},
        {"upper-case hex", with(R"("ace")", R"("\u001F")"), false},
        {"a long form of a short escape", with(R"("ace")", R"("\u000a")"), false},
        {"minus zero", with(R"("score":52)", R"("score":-0)"), false},
        {"a leading zero", with(R"("score":52)", R"("score":052)"), false},
        {"a fraction", with(R"("mvps":4)", R"("mvps":4.0)"), false},
        {"an exponent", with(R"("mvps":4)", R"("mvps":4e0)"), false},
        {"a key twice", with(R"("mvps":4)", R"("mvps":4,"mvps":4)"), false},
        {"team out of range", with(R"("team":1)", R"("team":256)"), false},
        {"a counter beyond 32 bits", with(R"("kills":21)", R"("kills":2147483648)"), false},
        {"bad UTF-8", with(R"("ace")", "\"\xc3\x28\""), false},
        {"bad UTF-8 after a long plain run", with(R"("ace")", "\"a long plain name \xc3\x28\""), false},
        {"a raw control character after a long plain run",
         with(R"("ace")", "\"a long plain\x1f name with more after it\""), false},
        {"an account beyond 32 bits", with(R"("accountId":7)", R"("accountId":4294967296)"), false},
        {"a counter below the smallest", with(R"("kills":21)", R"("kills":-2147483649)"), false},
        {"a number of 25 digits", with(R"("accountId":7)", R"("accountId":1844674407370955161600000)"), false},
        {"cut inside a key", base.substr(0, base.find("steamId64") + 5), false},
        {"cut inside true", base.substr(0, base.find("true") + 3), false},
        {"a raw control character", with(R"("ace")", "\"a\x01\""), false},
        {"not closed", base.substr(0, base.size() - 1), false},
        {"not JSON", "not json", false},
        {"empty text", "", false},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_scoreboard(c.text);
        const auto stored = StoredScoreboard::from_text(c.text);
        // Has to be an ASSERT, because the lines below dereference both results. Once the two
        // agree, testing stored alone is enough.
        ASSERT_EQ(stored.has_value(), parsed.has_value()) << c.what;
        if (!stored) {
            // An unreadable text has no stored form, so marking such a case verbatim would be a
            // mistake in the table.
            EXPECT_FALSE(c.verbatim) << c.what;
            continue;
        }
        // Whichever way it was made, the text is what writing the lines gives.
        EXPECT_EQ(stored->text(), scoreboard_to_json(*parsed)) << c.what;
        // Works in both directions: a verbatim case must keep its text, and any other readable
        // case must come out changed.
        EXPECT_EQ(stored->text() == c.text, c.verbatim) << c.what;
        EXPECT_EQ(stored->lines(), *parsed) << c.what;
        // Written into JSON text or a value, it is its lines.
        EXPECT_EQ(write_json_text(*stored), scoreboard_to_json(*parsed)) << c.what;
        // The value must be the array of lines, not a string holding JSON text.
        EXPECT_EQ(to_json_value(*stored), to_json_value(*parsed)) << c.what;
    }
}

}  // namespace
}  // namespace qivo::stats
