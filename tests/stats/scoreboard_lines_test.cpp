// The keys the encounters store reads from a stored scoreboard: the one-pass
// reader of the stored form gives what the full reader gives, for every
// text, and hands anything else to it.
#include "stats/scoreboard_lines.hpp"

#include <gtest/gtest.h>

#include "stats/scoreboard.hpp"

namespace qivo::stats {
namespace {

// The fixed figures include a negative count and the largest 32-bit value, so that the readers
// meet both the sign and the upper limit.
stats::ScoreboardPlayer player(std::string id, std::uint8_t team, bool self, std::optional<std::string> name,
                              std::optional<std::string> avatar, std::int32_t kills) {
    stats::ScoreboardPlayer p;
    p.account_id = 40'000'123;
    p.steam_id64 = std::move(id);
    p.team = team;
    p.is_self = self;
    p.name = std::move(name);
    p.avatar = std::move(avatar);
    p.kills = kills;
    p.deaths = -3;
    p.assists = 2'147'483'647;
    p.hs_kills = 4;
    p.rounds = {{5, true}, {0, false}};
    return p;
}

// The stored form of two lines whose texts need every escape the writer uses.
std::string stored_board() {
    // The real writer makes this text, so the cases below start from the true stored form. The
    // second line has the highest 8-bit team, no name or avatar and a negative kill count.
    return stats::scoreboard_to_json(
        {player("76561198000000001", 2, true, std::string("me \"quoted\" \\ tab\t nl\n bell\x07 \xC3\xA9\xE2\x82\xAC"),
                std::string("https://a.example/x.jpg"), 21),
         player("steam:abc", 255, false, std::nullopt, std::nullopt, -1)});
}

// The search resumes behind the inserted text; otherwise replacing ":" by " : " would find its own
// colon for ever. The searched text must not be empty, and one that does not occur leaves the
// string unchanged, so a case must quote the stored form exactly.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

TEST(ScoreboardLines, OnePassReaderGivesWhatTheFullReaderGives) {
    const std::string stored = stored_board();
    ASSERT_TRUE(stats::parse_scoreboard(stored));
    // The last field tells whether the full reader accepts the text. Widening every ":" also
    // alters the colons inside the address and "steam:abc", which does no harm, as both readers
    // get the same text.
    const struct {
        const char* what;
        std::string text;
        bool reads;
    } cases[] = {
        {"the stored form", stored, true},
        {"an empty scoreboard", "[]", true},
        {"blanks between the tokens", replace_all(replace_all(stored, ",\"", ", \""), ":", " : "), true},
        {"a key the stored form does not have", replace_all(stored, "\"kills\":21,", "\"kills\":21,\"extra\":[1,{}],"),
         true},
        {"keys in another order",
         replace_all(stored, "\"steamId64\":\"steam:abc\",\"team\":255,", "\"team\":255,\"steamId64\":\"steam:abc\","),
         true},
        {"an escape the writer does not use", replace_all(stored, "https://", "https:\\/\\/"), true},
        {"a name given as \\u escapes", replace_all(stored, "\"name\":null", "\"name\":\"\\u00e9\\ud83d\\ude00\""), true},
        {"a missing optional key", replace_all(stored, ",\"avatar\":null", ""), true},
        {"a repeated key", replace_all(stored, "\"team\":255,", "\"team\":255,\"team\":3,"), false},
        {"a team out of range", replace_all(stored, "\"team\":255", "\"team\":256"), false},
        {"a kill count given as a real number", replace_all(stored, "\"kills\":21", "\"kills\":21.0"), false},
        {"a missing required key", replace_all(stored, "\"isSelf\":false,", ""), false},
        {"text that is not JSON", stored.substr(0, stored.size() - 1), false},
        {"an object instead of a list", "{}", false},
        {"a broken UTF-8 sequence", replace_all(stored, "\xC3\xA9", "\xC3("), false},
        {"text after the list", stored + " x", false},
    };
    for (const auto& c : cases) {
        const auto full = read_scoreboard_lines_fully(c.text);
        EXPECT_EQ(full.has_value(), c.reads) << c.what;
        // Compares the whole results, so the readers must agree on refusals as well as on values.
        EXPECT_EQ(read_scoreboard_lines(c.text), full) << c.what;
    }

    // Agreement alone would also hold if both readers made the same mistake, so the stored form is
    // checked against literal values too.
    const auto lines = read_scoreboard_lines(stored);
    ASSERT_TRUE(lines && lines->size() == 2);
    const ScoreboardLine& self = (*lines)[0];
    EXPECT_EQ(self.steam_id64, "76561198000000001");
    EXPECT_TRUE(self.is_self);
    // The escapes must be decoded back to the original characters, including the bell, which JSON
    // can only carry as an escape.
    EXPECT_EQ(self.name, "me \"quoted\" \\ tab\t nl\n bell\x07 \xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(self.avatar, "https://a.example/x.jpg");
    EXPECT_EQ(self.kills, 21);
    EXPECT_EQ(self.deaths, -3);
    EXPECT_EQ(self.assists, 2'147'483'647);
    const ScoreboardLine& other = (*lines)[1];
    EXPECT_EQ(other.team, 255);
    EXPECT_FALSE(other.name);
    EXPECT_FALSE(other.avatar);
    EXPECT_EQ(other.kills, -1);
}

}  // namespace
}  // namespace qivo::stats
