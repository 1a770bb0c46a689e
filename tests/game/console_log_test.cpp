/*
 * Pins down how console log text turns into player data, from single lines up to whole status
 * blocks, and where the log file is looked for. Most tests walk a table of cases, or compare one
 * parsed text with values written out by hand. The block tests assemble their input with a shared
 * builder, so header, marker, rows and end line can vary separately. The follower test has no
 * expected values of its own: it takes parse_console_status as the reference, so it relies on the
 * block tests for what is correct.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/console_log.hpp"
#include "game/text_file.hpp"

namespace qivo::game {
namespace {

// Copies each piece into a string of its own, so the result can be compared directly with a vector
// of strings.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    for (auto l : console_log_lines(text)) out.emplace_back(l);
    return out;
}

TEST(ConsoleLogLines, SplitsAndRemovesTheBracketedTag) {
    // These two pin the tag limit from both sides. After 40 x's the "]" stands at offset 40 and
    // everything through "] " is removed, leaving "rest"; after 41 it stands at offset 41 and the
    // line stays whole. Neither text has an opening bracket, so the closing one alone decides.
    const std::string x40(40, 'x');
    const std::string x41(41, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"tag, CRLF, then LF", "[Console] status\r\nplain line\n", {"status", "plain line"}},
        {"empty text", "", {}},
        {"one line feed", "\n", {""}},
        {"last piece without a line feed", "a\nb", {"a", "b"}},
        {"tag starting at byte 40", x40 + "] rest", {"rest"}},
        {"tag starting at byte 41", x41 + "] rest", {x41 + "] rest"}},
        {"only the first tag goes", "[a] b] c\n", {"b] c"}},
        {"a bare CR inside a line stays", "a\rb\n", {"a\rb"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.text), c.lines) << c.what;
}

TEST(ConsoleStatusRow, ReadsPlayersAndSkipsEverythingElse) {
    struct Case {
        const char* line;
        // Values stand in the order name, seconds connected, id, and the flag for the player on
        // this machine. The time sums its pieces, so 1:02:03 gives 3600 + 120 + 3 = 3723, and a
        // time that cannot be read gives 0 without losing the row. The id is strict: 4294967296 is
        // one more than 32 bits hold, so that line gives nullopt. The name runs from the first
        // quote to the last, which keeps quotes inside it.
        std::optional<ConsoleStatusRow> row;
    } cases[] = {
        // The player on this machine is listed at the loopback address.
        {"  2    00:21   0    0     active 786432 loopback 'PlayerName'", ConsoleStatusRow{"PlayerName", 21, 2, true}},
        {"   0    00:21    0    0     active 786432 loopback:0 'Host'", ConsoleStatusRow{"Host", 21, 0, true}},
        {"   4    00:21   40    0     active 786432 'loopback'", ConsoleStatusRow{"loopback", 21, 4}},
        {"   5    00:21   40    0     active 786432 10.0.0.5:27005 'Away'", ConsoleStatusRow{"Away", 21, 5}},
        {"4 1:02:03 12 0 active 196608 'it's a name' ", ConsoleStatusRow{"it's a name", 3723, 4}},
        {"12 00:05 'x' y 'z'", ConsoleStatusRow{"x' y 'z", 5, 12}},
        {"+5 00:10 'plus'", ConsoleStatusRow{"plus", 10, 5}},
        {"5 12 0 'no colon'", ConsoleStatusRow{"no colon", 0, 5}},
        {"6 1::2 'empty piece'", ConsoleStatusRow{"empty piece", 0, 6}},
        {"7 -:05 'sign only'", ConsoleStatusRow{"sign only", 0, 7}},
        {"8 'one token before the quote'", ConsoleStatusRow{"one token before the quote", 0, 8}},
        {"11 999999999999999999:00 'too long'", ConsoleStatusRow{"too long", 0, 11}},
        {"13\u00a000:07\u3000'unicode spaces'", ConsoleStatusRow{"unicode spaces", 7, 13}},
        {"3 BOT 0 0 active 0 'Bot Ava'", std::nullopt},
        {"3 bot 0 0 active 0 'Bot Ava'", std::nullopt},
        {"3 bOt 0 0 active 0 'Bot Ava'", std::nullopt},
        {"65535 [NoChan] 0 0 challenging 0unknown 'ghost'", std::nullopt},
        {"# userid name uniqueid connected ping loss state rate", std::nullopt},
        {"id time ping loss state rate adr name 'x'", std::nullopt},
        {"9 00:01 ''", std::nullopt},
        {"10 00:01 'unterminated", std::nullopt},
        {"4294967296 00:01 'too big'", std::nullopt},
        {"-1 00:01 'negative'", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_status_row(c.line), c.row) << c.line;
}

// Header lines go above the marker and rows below the column titles. Passing false for `end`
// leaves out "#end", which imitates a block the game has not finished printing.
std::string block(const std::vector<std::string>& header, const std::vector<std::string>& rows, bool end = true) {
    std::string text;
    for (const auto& h : header) text += h + "\n";
    text += "---------players--------\n";
    text += "  id     time ping loss      state   rate adr name\n";
    for (const auto& r : rows) text += r + "\n";
    if (end) text += "#end\n";
    return text;
}

TEST(ConsoleStatusBlock, TheNewestBlockWinsAndRunsToEndOrTheLastLine) {
    // The two blocks differ in names, row count and player count, so a result that mixed them or
    // took the older one would show.
    std::string older = block({"----- Status -----", "players  : 2 humans, 0 bots"},
                              {"2 00:21 0 0 active 786432 'Older One'", "3 01:00 0 0 active 786432 'Older Two'"});
    std::string newer = block({"----- Status -----", "players  : 1 humans, 0 bots"},
                              {"4 00:02 0 0 active 786432 'Newer'"});
    // Chatter between the blocks and after the last "#end" must add no rows and must not hide the
    // newer block.
    auto status = parse_console_status(older + "chatter\n" + newer + "more chatter after the block\n");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->rows, (std::vector<ConsoleStatusRow>{{"Newer", 2, 4}}));
    EXPECT_EQ(status->player_count, 1u);

    // Still being written: no "#end" yet, rows run to the last line.
    auto open = parse_console_status(older + block({}, {"4 00:02 'First'", "5 00:03 'Second'"}, false));
    // A finished block stands before the open one, so this also shows that a missing "#end" does
    // not send the parser back to the older block.
    ASSERT_TRUE(open);
    EXPECT_EQ(open->rows, (std::vector<ConsoleStatusRow>{{"First", 2, 4}, {"Second", 3, 5}}));

    // No marker at all gives no status, whereas a marker whose rows are all skipped gives a status
    // with an empty list. Callers can therefore tell "nothing printed" from "nobody listed".
    EXPECT_FALSE(parse_console_status("no status here\n] status\n"));
    auto empty = parse_console_status(block({}, {"65535 [NoChan] 0 0 challenging 0 ''"}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rows.empty());
}

TEST(ConsoleStatusBlock, MarkerIsFoundBehindATagAndWithMoreHyphens) {
    // The tag stands before every line, so marker, rows and "#end" must all be recognised after it
    // is removed. The row for 'After End' is well formed and is left out only because it follows
    // "#end".
    std::string text =
        "[Console] ----- Status -----\n"
        "[Console] players  : 1 humans, 0 bots (0 max)\n"
        "[Console]    ---------players-------------------\n"
        "[Console]   id     time ping loss      state   rate adr name\n"
        "[Console]    2    00:21   0    0     active 786432 loopback 'PlayerName'\n"
        "[Console] #end\n"
        "[Console]    7    00:09   0    0     active 786432 'After End'\n";
    auto status = parse_console_status(text);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->rows, (std::vector<ConsoleStatusRow>{{"PlayerName", 21, 2, true}}));
    EXPECT_EQ(status->player_count, 1u);
}

TEST(ConsoleStatusBlock, HeaderGivesMapSlotAndPlayerCount) {
    const std::string map_line = "loaded spawngroup(  1)  : SV:  [1: de_mirage | main lump | mapload]";
    // An empty optional means the header gave no value, which differs from a value of zero. The
    // rules are not alike: the first readable map is kept, while a later slot line replaces the
    // earlier one even when it cannot be read, so "slot 3" followed by "slot x" ends with no slot.
    struct Case {
        const char* what;
        std::vector<std::string> header;
        std::optional<std::string> map;
        std::optional<std::uint32_t> slot;
        std::optional<std::uint32_t> players;
    } cases[] = {
        {"all three",
         {"----- Status -----", "source   : listen, slot 3", "players  : 5 humans, 0 bots (0 max)", map_line},
         "de_mirage", 3u, 5u},
        {"a second map line does not replace the first",
         {map_line, "loaded spawngroup(  2)  : SV:  [1: de_dust2 | main lump | mapload]"}, "de_mirage", {}, {}},
        {"an empty map text lets a later line give it",
         {"loaded spawngroup(  1)  : SV:  [1:    | x]", map_line}, "de_mirage", {}, {}},
        {"a source line is never read for the map", {"source : [1: de_nuke | x]"}, {}, {}, {}},
        {"the last slot line holds, also when it does not read",
         {"source : listen, slot 3", "source : listen, slot x"}, {}, {}, {}},
        {"players line: number after the first colon", {"players : 7 humans : 9"}, {}, {}, 7u},
        {"players without a colon changes nothing", {"players : 4", "players 9"}, {}, {}, 4u},
        {"leading white space is ignored", {"   players  :   +6 humans"}, {}, {}, 6u},
        {"lines above the status heading are not header",
         {"players : 9 humans", map_line, "----- Status -----", "players : 2 humans"}, {}, {}, 2u},
    };
    // Every header gets the same single row, so only the header lines can change the result. The
    // ASSERT guards the dereferences below it.
    for (const auto& c : cases) {
        auto status = parse_console_status(block(c.header, {"2 00:01 'p'"}));
        ASSERT_TRUE(status) << c.what;
        EXPECT_EQ(status->map, c.map) << c.what;
        EXPECT_EQ(status->slot, c.slot) << c.what;
        EXPECT_EQ(status->player_count, c.players) << c.what;
    }
}

TEST(ConsoleStatusBlock, WithoutAHeadingTheHeaderIsTheFortyLinesAboveTheMarker) {
    std::string text = "[1: de_far | x]\n";   // 41st line above the marker: outside
    text += "players : 3 humans\n";                // 40th line above the marker: inside
    // The 39 fillers and the players line make exactly forty lines above the marker, because block
    // adds no header here. One filler more would push the players line out as well, and one fewer
    // would let the map line in.
    for (int i = 0; i < 39; ++i) text += "filler " + std::to_string(i) + "\n";
    text += block({}, {"2 00:01 'p'"});
    auto status = parse_console_status(text);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->player_count, 3u);
    EXPECT_EQ(status->map, std::nullopt);

    // Fewer lines than forty above the marker: all of them.
    auto short_text = parse_console_status("[1: de_near | x]\n" + block({}, {"2 00:01 'p'"}));
    ASSERT_TRUE(short_text);
    EXPECT_EQ(short_text->map, "de_near");
}

// The follower fed a log in pieces answers, after every piece, what the
// whole text read so far gives: with blocks before and after headings,
// without any heading (the forty lines above the marker), headings far above
// their marker, "\r\n" endings, tags, bytes that are not UTF-8, a block
// still being written and pieces cut anywhere, inside lines and characters.
TEST(ConsoleStatusFollower, AnswersAsTheWholeTextAfterEveryPiece) {
    // The 45 fillers keep the first two lines out of reach of the first marker. The second marker
    // has only 25 lines between it and those fillers, so its forty lines reach back across the
    // whole first block, including the source line among its rows.
    std::string no_heading = "[1: de_far | x]\nplayers : 3 humans\n";
    for (int i = 0; i < 45; ++i) no_heading += "filler " + std::to_string(i) + "\n";
    no_heading += "---------players--------\n  3  00:10  'Early'\nsource : listen, slot 4\n#end\n";
    for (int i = 0; i < 20; ++i) no_heading += "more " + std::to_string(i) + "\n";
    no_heading += "[1: de_near | y]\n---------players--------\n  5  00:11  'Later'\n";

    // The 300 noise lines put the heading far beyond the forty-line window, so a follower that
    // kept only the latest forty lines would lose slot 2. The text ends after two bytes of a
    // three-byte character, inside a name with no closing quote.
    std::string far_heading = "[Console] ----- Status -----\r\n[Console] source : listen, slot 2\r\n";
    for (int i = 0; i < 300; ++i) far_heading += "[Client] noise " + std::to_string(i) + "\r\n";
    far_heading += "[Console] loaded spawngroup(  1)  : SV:  [1: de_anubis | main lump | mapload]\r\n"
                   "[Console] ---------players--------\r\n[Console]  2  01:00:03  0 0 active 786432 'Caf\xc3\xa9'\r\n"
                   "[Console]  7  00:21  0 0 active 786432 'Bad \xff\xfe Bytes'\r\n[Console] #end\r\n"
                   "[Console] ----- Status -----\r\n[Console] players  : 9 humans\r\n"
                   "[Console] ---------players--------\r\n[Console]  4  bot  'Bot Ann'\r\n"
                   "[Console]  9  00:05  'Half \xe2\x82";

    const std::string texts[] = {no_heading, far_heading};
    for (const std::string& text : texts) {
        // A step of 1 cuts inside every line and every multi-byte character. A step of 1000 takes
        // the first text, which is shorter than that, in a single piece.
        for (std::size_t step : {1u, 3u, 7u, 64u, 1000u}) {
            SCOPED_TRACE("pieces of " + std::to_string(step));
            ConsoleStatusFollower follower;
            for (std::size_t at = 0; at < text.size(); at += step) {
                follower.feed(std::string_view(text).substr(at, step));
                // Ends where the piece just fed ends; the last piece may be shorter than `step`.
                const std::string so_far = text.substr(0, std::min(text.size(), at + step));
                // A prefix can stop inside a character. After the \xc3 of 'Café' it is not valid
                // UTF-8 and goes through lossy_utf8, and one byte later it is valid again, so the
                // follower must not settle a half-read character too early.
                const std::string whole = is_valid_utf8(so_far) ? so_far : lossy_utf8(so_far);
                ASSERT_EQ(follower.current(), parse_console_status(whole)) << "after " << so_far.size() << " bytes";
            }
            // Both texts contain a marker, so a status was present until here and the reset has
            // something to forget.
            follower.reset();
            EXPECT_EQ(follower.current(), std::nullopt);
        }
    }
}

TEST(ConsoleLogPath, IsConsoleLogBesideTheCfgFolder) {
    namespace fs = std::filesystem;
    // console_log_path takes a function that finds the cfg folder, not the folder itself, so each
    // case is wrapped in one that returns a fixed answer.
    auto path_for = [](std::optional<fs::path> cfg) { return console_log_path([cfg] { return cfg; }); };
    EXPECT_EQ(path_for(fs::path("/games/cs2/game/csgo/cfg")), fs::path("/games/cs2/game/csgo/console.log"));
    // With a trailing slash, parent_path() of the standard library only drops the slash and yields
    // the cfg folder itself, so this form needs its own check.
    EXPECT_EQ(path_for(fs::path("/games/cs2/game/csgo/cfg/")), fs::path("/games/cs2/game/csgo/console.log"));
    EXPECT_EQ(path_for(std::nullopt), std::nullopt);
    // The root has no folder above it to hold the log, so the answer is no path and not
    // "/console.log".
    EXPECT_EQ(path_for(fs::path("/")), std::nullopt);
    EXPECT_EQ(console_log_path({}), std::nullopt);
}

}  // namespace
}  // namespace qivo::game
