#include "game/vdf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/steam_locate.hpp"
#include "game/text_file.hpp"
#include "steam_tree.hpp"

namespace qivo::game {
namespace {

using ::testing::HasSubstr;
using testing::app_manifest;
using testing::library_entry;
using testing::library_folders;

TEST(Vdf, ReadsSteamsLibraryListWithItsExtraKeys) {
    const std::string text = library_folders(
        library_entry("0", "/home/u/.local/share/Steam", "\t\t\t\"228980\"\t\t\"386625193\"\n") +
        library_entry("1", "/mnt/games/SteamLibrary",
                      "\t\t\t\"730\"\t\t\"36864211222\"\n\t\t\t\"2347770\"\t\t\"0\"\n"));
    auto libraries = parse_library_folders(text);
    ASSERT_TRUE(libraries) << libraries.error();
    ASSERT_EQ(libraries->size(), 2u);
    EXPECT_EQ(libraries->at("0").path, "/home/u/.local/share/Steam");
    EXPECT_EQ(libraries->at("0").apps, std::vector<std::string>{"228980"});
    EXPECT_EQ(libraries->at("1").path, "/mnt/games/SteamLibrary");
    EXPECT_EQ(libraries->at("1").apps, (std::vector<std::string>{"2347770", "730"}));

    auto installdir = parse_app_manifest_installdir(app_manifest("Counter-Strike Global Offensive"));
    ASSERT_TRUE(installdir) << installdir.error();
    EXPECT_EQ(*installdir, "Counter-Strike Global Offensive");
}

TEST(Vdf, EscapesInQuotedText) {
    struct Case {
        std::string_view escaped;  // the value as written between the quotes
        std::optional<std::string_view> value;
    };
    const Case cases[] = {
        {R"(C:\\Games\\CS2)", R"(C:\Games\CS2)"},
        {R"(say \"hi\")", R"(say "hi")"},
        {R"(a\nb\rc\td)", "a\nb\rc\td"},
        {"two\nlines", "two\nlines"},  // a raw line feed inside quotes is text
        {R"(\x41)", std::nullopt},
        {R"(\')", std::nullopt},
        {R"(\0)", std::nullopt},
        {R"(\u00e9)", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string text = "\"AppState\"\n{\n\t\"installdir\"\t\t\"" + std::string(c.escaped) + "\"\n}\n";
        auto value = parse_app_manifest_installdir(text);
        if (c.value) {
            ASSERT_TRUE(value) << c.escaped << ": " << value.error();
            EXPECT_EQ(*value, *c.value) << c.escaped;
        } else {
            EXPECT_FALSE(value) << c.escaped << " read as " << *value;
        }
    }
}

TEST(Vdf, RecordFieldsAreStrict) {
    // The manifest's body, then either the value read (true) or a part of
    // the failure text (false).
    const std::vector<std::pair<std::string_view, std::pair<bool, std::string_view>>> cases = {
        {R"("installdir" "cs2" "installdir" "cs2")", {false, "duplicate field `installdir`"}},
        {R"("installdir" "a" "name" "x" "installdir" "b")", {false, "duplicate field `installdir`"}},
        {R"("installdir" { "x" "y" })", {false, "expected a text for `installdir`"}},
        {R"("name" "Counter-Strike 2")", {false, "missing field `installdir`"}},
        {R"("InstallDir" "cs2")", {false, "missing field `installdir`"}},  // names match case-sensitively
        {R"("name" "a" "name" "b" "UserConfig" { "language" "english" } "installdir" "cs2")", {true, "cs2"}},
        {R"("installdir" "")", {true, ""}},
    };
    for (const auto& [body, outcome] : cases) {
        const std::string text = "\"AppState\" { " + std::string(body) + " }";
        auto value = parse_app_manifest_installdir(text);
        if (outcome.first) {
            ASSERT_TRUE(value) << body << ": " << value.error();
            EXPECT_EQ(*value, outcome.second) << body;
        } else {
            ASSERT_FALSE(value) << body;
            EXPECT_THAT(value.error(), HasSubstr(outcome.second)) << body;
        }
    }
}

TEST(Vdf, BlocksAndTextsInTheWrongPlaceFailTheWholeList) {
    // "apps" as a text, an app id holding a block, an entry that is a text
    // rather than a library block: each fails the whole library list.
    const std::string_view lists[] = {
        R"("libraryfolders" { "0" { "path" "/s" "apps" "730" } })",
        R"("libraryfolders" { "0" { "path" "/s" "apps" { "730" { "x" "1" } } } })",
        R"("libraryfolders" { "contentstatsid" "123" "0" { "path" "/s" } })",
        R"("libraryfolders" { "0" { "path" "/s" } "1" { "apps" { "730" "1" } } })",
    };
    for (std::string_view text : lists) EXPECT_FALSE(parse_library_folders(text)) << text;

    // A repeated library key keeps its last entry; a missing apps block is empty.
    auto libraries = parse_library_folders(R"("libraryfolders" { "1" { "path" "/a" } "1" { "path" "/b" } })");
    ASSERT_TRUE(libraries) << libraries.error();
    EXPECT_EQ(libraries->at("1").path, "/b");
    EXPECT_TRUE(libraries->at("1").apps.empty());
}

TEST(Vdf, MalformedDocumentsFail) {
    const std::string_view texts[] = {
        "",
        "   \n\t",
        R"("key" "value")",                       // the outermost value is a text
        R"("a" { "b" "c")",                       // unclosed block
        R"("a" { "b" "c" } })",                   // one closing brace too many
        R"("a" { "b" "c" } "d" { })",             // a second outermost key
        R"("a" { "b" })",                         // a key without a value
        R"("a" { b "c" })",                       // unquoted key
        R"("a" { "b" "c })",                      // unterminated quote
        "\"a\" { \"b\" \"c\\",                    // backslash at the end of the input
        "\"a\" { \"b\" \"\xFF\" }",               // not UTF-8
        "\"a\" { \"b\" \"\xC0\xAF\" }",           // overlong form
        "\"a\" { \"b\" \"\xED\xA0\x80\" }",       // a surrogate
    };
    for (std::string_view text : texts) EXPECT_FALSE(vdf::parse(text)) << text;
    EXPECT_FALSE(vdf::parse("\xEF\xBB\xBF\"a\" { }"));  // no byte-order mark
    EXPECT_TRUE(vdf::parse("\r\n\"a\"\r\n{\r\n\t\"b\"\t\"\xC3\xA9\xF0\x9F\x98\x80\"\r\n}\r\n"));
}

TEST(Vdf, ReadsAFlatTextMapAndRefusesANestedBlock) {
    auto doc = vdf::parse("\"video.cfg\"\n{\n\t\"setting.fullscreen\"\t\t\"1\"\n\t\"setting.nowindowborder\"\t\t\"0\"\n}\n");
    ASSERT_TRUE(doc) << doc.error();
    auto map = vdf::read_text_map(doc->root());
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(*map, (std::map<std::string, std::string>{{"setting.fullscreen", "1"}, {"setting.nowindowborder", "0"}}));

    auto nested = vdf::parse(R"("video.cfg" { "setting.fullscreen" "1" "x" { } })");
    ASSERT_TRUE(nested);
    EXPECT_FALSE(vdf::read_text_map(nested->root()));
}

TEST(Vdf, KeepsEveryEntryInFileOrder) {
    auto doc = vdf::parse(R"("r" { "b" "1" "a" { "x" "y" } "b" "2" })");
    ASSERT_TRUE(doc) << doc.error();
    std::vector<std::string> seen;
    for (vdf::Node n : doc->root().children())
        seen.push_back(std::string(n.key()) + (n.is_block() ? "{}" : "=" + n.text()));
    EXPECT_EQ(seen, (std::vector<std::string>{"b=1", "a{}", "b=2"}));
}

TEST(Vdf, NestingDepthIsBoundOnlyByMemory) {
    constexpr int kDepth = 200000;
    std::string text = "\"r\" {";
    for (int i = 0; i < kDepth; ++i) text += "\"k\" {";
    text += "\"leaf\" \"v\"";
    text.append(kDepth + 1, '}');
    auto doc = vdf::parse(text);
    ASSERT_TRUE(doc) << doc.error();
    vdf::Node n = doc->root();
    int depth = 0;
    while (n.is_block()) {
        n = *n.children().begin();
        ++depth;
    }
    EXPECT_EQ(depth, kDepth + 1);
    EXPECT_EQ(n.key(), "leaf");
    EXPECT_EQ(n.text(), "v");
}

TEST(Utf8Text, ValidationAndLossyConversion) {
    EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE2\x80"));          // cut short
    EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(lossy_utf8("a\xE2\x80" "b"), "a\xEF\xBF\xBD" "b");  // one replacement for a cut sequence
    EXPECT_EQ(lossy_utf8("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace qivo::game
