// The co-play child's records and result line as the parent reads them, and
// the child's reading of its environment.
#include "scout/coplay_records.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "scout/coplay_child.hpp"

namespace qivo::scout {
namespace {

// The account number is 42 whatever the id, so a reader that worked it out from the id instead of
// reading the field would be caught.
CoplayEntry entry(std::string id, std::string persona, std::optional<std::string> endpoint = std::nullopt) {
    CoplayEntry e;
    e.steam_id64 = std::move(id);
    e.account_id = 42;
    e.persona = std::move(persona);
    e.coplay_time = 1'700'000'000;
    e.seconds_ago = -60;
    e.is_self = false;
    e.from_party = true;
    e.server_endpoint = std::move(endpoint);
    return e;
}

constexpr std::string_view kEmptyResult = R"({"entries":[],"friends":[]})";

// A line counts when, after trimming, it starts with the marker; the last such line decides and
// later plain text is ignored. After "ERR " the rest is the message, so a second blank in front
// stays while blanks at the end are trimmed. That trimming also turns "OK " into a bare "OK",
// which is not recognised.
TEST(CoplayOutput, LastMarkedLineDecides) {
    const std::string ok_line = "@@QIVOCOPLAY@@ OK " + std::string(kEmptyResult);
    struct Case {
        const char* name;
        std::string output;
        std::optional<std::string> error;  // nothing: the empty result
    } cases[] = {
        {"ok line", ok_line + "\n", std::nullopt},
        {"no line end at all", ok_line, std::nullopt},
        {"two marked lines: the last", "@@QIVOCOPLAY@@ ERR first\nnoise\n" + ok_line + "\ntrailing text\n",
         std::nullopt},
        {"an earlier ok line loses to a later error", ok_line + "\n@@QIVOCOPLAY@@ ERR second\n", "second"},
        {"carriage return before the line feed", "@@QIVOCOPLAY@@ ERR boom\r\n", "boom"},
        {"white space around the line", "  \t@@QIVOCOPLAY@@ ERR  spaced out  \n", " spaced out"},
        {"serialisation failure passes on", "@@QIVOCOPLAY@@ ERR serialize: bad\n", "serialize: bad"},
        {"empty object", "@@QIVOCOPLAY@@ OK {}\n", "parse coplay result: missing field `entries`"},
        {"friends missing", "@@QIVOCOPLAY@@ OK {\"entries\":[]}\n", "parse coplay result: missing field `friends`"},
        {"repeated key", "@@QIVOCOPLAY@@ OK {\"entries\":[],\"entries\":[],\"friends\":[]}\n",
         "parse coplay result: duplicate field `entries`"},
        {"not JSON", "@@QIVOCOPLAY@@ OK nope\n", "parse coplay result: expected ident at line 1 column 2"},
        {"bare OK", "@@QIVOCOPLAY@@ OK\n", "coplay child: unrecognized result"},
        {"OK with a trailing blank", "@@QIVOCOPLAY@@ OK \n", "coplay child: unrecognized result"},
        {"bare ERR", "@@QIVOCOPLAY@@ ERR\n", "coplay child: unrecognized result"},
        {"other payload", "@@QIVOCOPLAY@@ MAYBE\n", "coplay child: unrecognized result"},
        {"marker alone", "@@QIVOCOPLAY@@\n", "coplay child: unrecognized result"},
        {"no marker", "hello\nworld\n", "coplay child produced no result"},
        {"nothing at all", "", "coplay child produced no result"},
        {"marker inside a line", "log: @@QIVOCOPLAY@@ OK {}\n", "coplay child produced no result"},
        {"invalid UTF-8 in the message", "@@QIVOCOPLAY@@ ERR bad \xff byte\n", "bad \xef\xbf\xbd byte"},
    };
    for (const auto& c : cases) {
        auto r = read_coplay_child_output(c.output);
        if (c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            // A default-constructed result has no entries and no friends, so it equals what the
            // empty JSON result reads as.
            EXPECT_EQ(*r, CoplayChildResult{}) << c.name;
        }
    }
}

TEST(CoplayOutput, InvalidUtf8InsideTheJsonBecomesReplacementCharacters) {
    // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it. The first byte alone is
    // replaced, and 0x28 stays as the '(' it is.
    const std::string out = "@@QIVOCOPLAY@@ OK {\"entries\":[],\"friends\":[[\"765\",\"a\xc3\x28z\"]]}\n";
    auto r = read_coplay_child_output(out);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->friends.size(), 1u);
    EXPECT_EQ(r->friends[0].second, "a\xef\xbf\xbd(z");
}

TEST(CoplayOutput, WrittenLineReadsBackEqual) {
    CoplayChildResult result;
    // Quote, backslash, control character and tab all need escaping in JSON. One entry has an
    // endpoint and the other has none, so both forms make the round trip.
    result.entries = {entry("76561197960265770", "quote\" back\\slash \x01 tab\t", "10.0.0.1:27015"),
                      entry("76561197960265771", "")};
    result.friends = {{"76561197960265772", "Mate"}};
    const std::string line = coplay_ok_line(result);
    // The reader works line by line, so a line feed inside the JSON would cut the result in two.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    auto back = read_coplay_child_output(line + "\n");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, result);

    // The exact text is pinned as well, because a writer and reader that changed together would
    // still pass the round trip above.
    EXPECT_EQ(coplay_ok_line(CoplayChildResult{}), "@@QIVOCOPLAY@@ OK " + std::string(kEmptyResult));
    EXPECT_EQ(coplay_err_line("no user"), "@@QIVOCOPLAY@@ ERR no user");
    auto err = read_coplay_child_output(coplay_err_line("no user") + "\n");
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error(), "no user");
}

TEST(CoplayRecords, EntryJsonFormKeepsDeclarationOrderAndNullEndpoint) {
    // The id is written as a text and the account as a number. An absent endpoint is written as
    // null and not left out, although the reader accepts both.
    EXPECT_EQ(write_json_text(entry("76561197960265770", "P")),
              R"({"steamId64":"76561197960265770","accountId":42,"persona":"P","coplayTime":1700000000,)"
              R"("secondsAgo":-60,"isSelf":false,"fromParty":true,"serverEndpoint":null})");
}

TEST(CoplayRecords, ReadingForms) {
    const CoplayEntry plain = entry("1", "P");
    // The closing brace is left off on purpose, so that each case can add further keys before it
    // closes the entry.
    const std::string full =
        R"({"steamId64":"1","accountId":42,"persona":"P","coplayTime":1700000000,"secondsAgo":-60,)"
        R"("isSelf":false,"fromParty":true)";
    // All these texts mean the same single entry. Objects may have their keys in any order and
    // carry unknown ones, even with nested values. Arrays give the fields by position, and an
    // entry may stop after seven items because the endpoint comes last and is optional.
    struct Case {
        const char* name;
        std::string text;
    } same[] = {
        {"endpoint missing", "{\"entries\":[" + full + "}],\"friends\":[]}"},
        {"endpoint null", "{\"entries\":[" + full + ",\"serverEndpoint\":null}],\"friends\":[]}"},
        {"unknown keys skipped", "{\"x\":1,\"entries\":[" + full + ",\"y\":[1]}],\"friends\":[],\"z\":{}}"},
        {"array forms", R"([[["1",42,"P",1700000000,-60,false,true,null]],[]])"},
        {"array entry without endpoint", R"({"friends":[],"entries":[["1",42,"P",1700000000,-60,false,true]]})"},
    };
    for (const auto& c : same) {
        auto r = read_json_text<CoplayChildResult>(c.text);
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(*r, (CoplayChildResult{{plain}, {}})) << c.name;
    }

    // Reading is strict where a value could be misread: a friend is exactly two texts, 4294967296
    // is one more than 32 bits hold, and 1.5 is not cut to 1. A repeated key is an error instead
    // of the last one winning. The messages have no "parse coplay result:" in front, which
    // read_coplay_child_output adds.
    struct Bad {
        const char* name;
        std::string text;
        std::string error;
    } bad[] = {
        {"friend pair of one text", R"({"entries":[],"friends":[["1"]]})",
         "invalid length 1, expected a tuple of size 2"},
        {"friend pair of three texts", R"({"entries":[],"friends":[["1","a","b"]]})",
         "invalid length 3, expected fewer elements in array"},
        {"friend name not a text", R"({"entries":[],"friends":[["1",2]]})",
         "invalid type: integer `2`, expected a string"},
        {"friend as an object", R"({"entries":[],"friends":[{"1":"a"}]})",
         "invalid type: map, expected a tuple of size 2"},
        {"account id above 32 bits", R"({"entries":[["1",4294967296,"P",1,0,false,false]],"friends":[]})",
         "invalid value: integer `4294967296`, expected u32"},
        {"fractional time", R"({"entries":[["1",1,"P",1.5,0,false,false]],"friends":[]})",
         "invalid type: floating point `1.5`, expected i64"},
        {"persona missing", "{\"entries\":[{\"steamId64\":\"1\",\"accountId\":1}],\"friends\":[]}",
         "missing field `persona`"},
        {"repeated key inside an entry",
         "{\"entries\":[" + full + ",\"isSelf\":true}],\"friends\":[]}", "duplicate field `isSelf`"},
    };
    for (const auto& c : bad) {
        auto r = read_json_text<CoplayChildResult>(c.text);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(CoplayRecords, ReadSummaryLine) {
    // Three entries and one friend, so swapped counts would show. The bytes e2 80 94 in the
    // expected text are a dash in UTF-8.
    CoplayChildResult r{{entry("1", "a"), entry("2", "b"), entry("3", "c")}, {{"4", "d"}}};
    EXPECT_EQ(coplay_read_summary(r),
              "[coplay] read in child: 3 roster + 1 friends \xe2\x80\x94 Qivo's main process stays off appid 730");
}

// --- the child's environment ---------------------------------------------------

std::optional<CoplayChildEnv> env_of(const std::map<std::string, std::string>& vars) {
    // Variables come from the map through the lookup callback, so the real environment plays no
    // part. A missing name gives nothing, which differs from a name set to an empty text.
    return read_coplay_child_env([&](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    });
}

TEST(CoplayChildEnvironment, NumbersReadByTheirRules) {
    EXPECT_EQ(env_of({}), std::nullopt) << "no library variable: not the child";
    // The variable's presence marks the child, even when its value is empty. The other fields then
    // hold their defaults: no account, a window of 0 and no start time.
    EXPECT_EQ(env_of({{"QIVO_COPLAY_DLL", ""}}), (CoplayChildEnv{"", std::nullopt, 0, std::nullopt}));

    // White space around a number and a leading plus are accepted; anything else left over, such
    // as "12a" or "1 0", spoils the whole value. A spoilt value counts as unset: nothing for the
    // account and start time, 0 for the window. The account is an unsigned 32-bit number, so
    // 4294967295 is its last good value and -1 is refused, while the window is signed and takes
    // -5. 9223372036854775808 is one above the largest 64-bit value.
    struct Case {
        const char* var;
        const char* value;
        CoplayChildEnv expected;
    } cases[] = {
        {"QIVO_COPLAY_SELF", " 12345 ", {"lib", 12345u, 0, std::nullopt}},
        {"QIVO_COPLAY_SELF", "+12345", {"lib", 12345u, 0, std::nullopt}},
        {"QIVO_COPLAY_SELF", "4294967295", {"lib", 4294967295u, 0, std::nullopt}},
        {"QIVO_COPLAY_SELF", "-1", {"lib", std::nullopt, 0, std::nullopt}},
        {"QIVO_COPLAY_SELF", "12a", {"lib", std::nullopt, 0, std::nullopt}},
        {"QIVO_COPLAY_SELF", "4294967296", {"lib", std::nullopt, 0, std::nullopt}},
        {"QIVO_COPLAY_SELF", "+", {"lib", std::nullopt, 0, std::nullopt}},
        {"QIVO_COPLAY_SELF", "12\xff", {"lib", std::nullopt, 0, std::nullopt}},
        {"QIVO_COPLAY_RECENT", "-5", {"lib", std::nullopt, -5, std::nullopt}},
        {"QIVO_COPLAY_RECENT", " 10800\n", {"lib", std::nullopt, 10800, std::nullopt}},
        {"QIVO_COPLAY_RECENT", "1 0", {"lib", std::nullopt, 0, std::nullopt}},
        {"QIVO_COPLAY_RECENT", "9223372036854775808", {"lib", std::nullopt, 0, std::nullopt}},
        {"QIVO_COPLAY_STARTED", "+1700000000", {"lib", std::nullopt, 0, 1'700'000'000}},
        {"QIVO_COPLAY_STARTED", "-", {"lib", std::nullopt, 0, std::nullopt}},
    };
    // The library variable is always set alongside, since without it the other variables would not
    // be looked at and the result would be nothing.
    for (const auto& c : cases)
        EXPECT_EQ(env_of({{"QIVO_COPLAY_DLL", "lib"}, {c.var, c.value}}), c.expected) << c.var << " = " << c.value;
}

TEST(CoplayChildEnvironment, AppIdKeptUntrimmedUnlessBlank) {
    // Trimming decides whether the value is blank but does not change what is returned: " 440 "
    // comes back with its blanks. Unset, blank and invalid UTF-8 values all fall back to "730".
    struct Case {
        std::optional<std::string> value;
        std::string expected;
    } cases[] = {
        {std::nullopt, "730"}, {" 440 ", " 440 "}, {"440", "440"}, {"", "730"}, {" \t ", "730"}, {"4\xff", "730"},
    };
    for (const auto& c : cases) EXPECT_EQ(coplay_app_id(c.value), c.expected) << c.value.value_or("<unset>");
}

}  // namespace
}  // namespace qivo::scout
