// Message templates: placeholders filled from an event's values, brace texts
// that are no placeholder, the value text forms, the chat-limit cut by
// characters, and the preview samples.
#include "streaming/config/template_render.hpp"

#include <gtest/gtest.h>

#include "streaming/config/betting_config.hpp"
#include "streaming/config/chat_commands.hpp"
#include "streaming/config/tickets_config.hpp"

#include <functional>
#include <string>
#include <vector>

namespace qivo::streaming::config {
namespace {

using game::EventContext;

// n counts copies, not bytes: repeat("😀", 501) is 501 characters in 2004 bytes, which lets the
// rows below tell a cut by characters from a cut by bytes.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(TemplateRender, FillsKnownPlaceholdersAndKeepsEveryOtherBraceText) {
    struct Row {
        std::string tmpl;
        // Runs on a fresh base sample for each row, so a value set in one row cannot reach the
        // next.
        std::function<void(EventContext&)> set;  // changes to the base sample
        std::string want;
    };
    const auto none = [](EventContext&) {};
    // Names match exactly, so {Map} and "{ map }" stay text. A second opening brace starts the
    // search anew: in "{ma{map}" the "{ma" is kept and {map} is filled, which gives
    // "{made_mirage". {rating} is a known name too (the loss_streak sample below fills it with
    // 15234), but the base sample has no rating, and a name without a value is kept like an
    // unknown one. Number forms are fixed: kd has two decimals with 0.125 written as 0.12, hsPct
    // and adr have one, and rankChange carries its sign even for 0.
    const std::vector<Row> rows = {
        {"{kills} kills on {map}", [](EventContext& c) { c.kills = 3; c.map = "de_inferno"; }, "3 kills on de_inferno"},
        {"{rating} {Map} {unknown}", none, "{rating} {Map} {unknown}"},
        {"{{map}}", none, "{de_mirage}"},
        {"{} { map } {map", none, "{} { map } {map"},
        {"{a}{map}", none, "{a}de_mirage"},
        {"{ma{map}", none, "{made_mirage"},
        {"a}b{side}}", none, "a}bCT}"},
        {"é{map}✓{", none, "éde_mirage✓{"},
        // An inserted value is not scanned again.
        {"{streamer}", [](EventContext& c) { c.streamer = "{map}"; }, "{map}"},
        {"{kd} {hsPct} {rankChange} {money} {adr}",
         [](EventContext& c) { c.kd = 2; c.hsPct = 52; c.rankChange = 0; c.money = 800; c.adr = 86.44; },
         "2.00 52.0 +0 $800 86.4"},
        {"{kd} {rankChange} {kills}", [](EventContext& c) { c.kd = 0.125; c.rankChange = -142; c.kills = -2; },
         "0.12 -142 -2"},
        {repeat("a", 600), none, repeat("a", 500)},
        // Cut after rendering, inside the inserted value.
        {repeat("x", 499) + "{map}", none, repeat("x", 499) + "d"},
        {repeat("😀", 501), none, repeat("😀", 500)},
    };
    for (const Row& row : rows) {
        EventContext c = base_sample_context();
        row.set(c);
        // The failure message shows the first 40 bytes of the template, or the long rows would
        // flood the output.
        EXPECT_EQ(render_template(row.tmpl, c), row.want) << row.tmpl.substr(0, 40);
    }
}

// In "héllo" the é takes two bytes, so two characters are three bytes; a cut after two bytes would
// leave half an é. A text of exactly the limit comes back unchanged, and a limit of 0 gives the
// empty text.
TEST(TemplateRender, CutsAndTrimsByCharacters) {
    EXPECT_EQ(truncate_chars(repeat("😀", 500), 500), repeat("😀", 500));
    EXPECT_EQ(truncate_chars(repeat("😀", 501), 500), repeat("😀", 500));
    EXPECT_EQ(truncate_chars("héllo", 2), "hé");
    EXPECT_EQ(truncate_chars("abc", 0), "");
    EXPECT_EQ(trim_to_chat_limit("  word  "), "word");
    EXPECT_EQ(trim_to_chat_limit(" \t\u3000\n "), "");
    // Trimming comes before the cut, and the ideographic space U+3000 counts as white space. With
    // the steps swapped, the leading space would use up one of the 500 places and 499 é would
    // remain.
    EXPECT_EQ(trim_to_chat_limit("\u3000" + repeat("é", 600) + " "), repeat("é", 500));
}

TEST(TemplateRender, PreviewSamplesCarryEachEventsOwnValues) {
    struct Row {
        TriggerEvent event;
        std::string tmpl;
        std::string want;
    };
    // A value of zero is still a value: death writes {health} as 0 and loss_streak writes
    // {winStreak} as 0, while a field the sample does not hold leaves its placeholder standing, as
    // {situation} does for death. Changing a sample's numbers changes what these rows expect.
    const std::vector<Row> rows = {
        {TriggerEvent::quad_kill, "{situation}!", "quad!"},
        {TriggerEvent::ace, "{kills} {situation} {weapon} on {map} ({mode})", "5 ace AK-47 on de_mirage (premier)"},
        {TriggerEvent::match_win, "{result} {score} ({rankChange})", "Win 16-12 (+187)"},
        {TriggerEvent::rank_down, "{result} {score} ({rankChange})", "Loss 12-16 (-142)"},
        {TriggerEvent::personal_best, "{kd} {hsPct} {adr} {sessionForm} {winStreak}", "1.33 52.0 86.4 WWLW 3"},
        {TriggerEvent::loss_streak, "{winStreak} {rating} {streamer}", "0 15234 you"},
        // The match-end samples hold no mode, weapon or round.
        {TriggerEvent::match_win, "{mode} {weapon} {round}", "{mode} {weapon} {round}"},
        {TriggerEvent::match_start, "{round} {money} {kills} {kd} {mvps}", "1 $800 0 0.00 0"},
        {TriggerEvent::death, "{health} {situation}", "0 {situation}"},
        {TriggerEvent::match_point, "{scoreSelf}-{scoreEnemy}", "12-10"},
        {TriggerEvent::overtime, "{scoreSelf}-{scoreEnemy}", "12-12"},
        {TriggerEvent::flawless, "{scoreSelf}-{scoreEnemy}", "8-6"},
        {TriggerEvent::bomb_defused, "{kills} {scoreSelf} {enemyAvgRank} {enemyFaceitElo}", "18 {scoreSelf} 18750 2140"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(render_template(row.tmpl, sample_event_context(row.event)), row.want) << row.tmpl;
    // mvp has no values of its own and falls back to the base sample, compared here as a whole
    // context rather than through a template.
    EXPECT_EQ(sample_event_context(TriggerEvent::mvp), base_sample_context());
}

// The texts the program ships count as the window does: "1 gem", "2 gems";
// a template the streamer wrote is filled as written.
TEST(TemplateRender, ShippedTextsCountWhatTheyName) {
    struct Row {
        std::string_view tmpl;
        PlaceholderPairs pairs;
        std::string want;
    };
    // The currency is passed once, in the plural, and each amount picks its own form: a price of 1
    // with a balance of 12 gives "-1 ruby" and "12 rubies left" from the same "rubies". The
    // winners in the result text follow their number in the same way. In the last row the same
    // kind of pairs gives "1 gems", since that template is not one of the shipped texts.
    const std::vector<Row> rows = {
        {kWalletReplyText, {{"user", "sam"}, {"balance", "1"}, {"currency", "gems"}}, "\U0001F4B0 @sam you have 1 gem"},
        {kWalletReplyText, {{"user", "sam"}, {"balance", "0"}, {"currency", "gems"}}, "\U0001F4B0 @sam you have 0 gems"},
        {betting::kSpendReplyText,
         {{"user", "sam"}, {"command", "fx"}, {"price", "1"}, {"currency", "rubies"}, {"balance", "1"}},
         "sam used !fx (-1 ruby) \u2014 1 ruby left"},
        {betting::kSpendReplyText,
         {{"user", "sam"}, {"command", "fx"}, {"price", "1"}, {"currency", "rubies"}, {"balance", "12"}},
         "sam used !fx (-1 ruby) \u2014 12 rubies left"},
        {betting::kPlacedText,
         {{"user", "sam"}, {"amount", "1"}, {"currency", "gems"}, {"option", "Win"}, {"poolA", "1"}, {"poolB", "0"}},
         "@sam bet 1 gem on Win \u2014 pool now 1 vs 0"},
        {betting::kRaffleAnnounceText, {{"winner", "sam"}, {"amount", "1"}, {"currency", "cash"}},
         "\U0001F389 @sam won 1 cash in the raffle! Spend it \u2014 try !tickethelp"},
        {betting::kResultText,
         {{"market", "Round 3"}, {"result", "Win"}, {"winners", "1"}, {"payout", "1"}, {"currency", "gems"},
          {"payoutVerb", "split"}},
         "\U0001F3B2 Round 3: Win wins! 1 winner split 1 gem"},
        {betting::kResultText,
         {{"market", "Round 3"}, {"result", "Win"}, {"winners", "2"}, {"payout", "40"}, {"currency", "gems"},
          {"payoutVerb", "split"}},
         "\U0001F3B2 Round 3: Win wins! 2 winners split 40 gems"},
        // The streamer's own text stands as written.
        {"{user} got {amount} {currency}, {winners} winner(s)",
         {{"user", "sam"}, {"amount", "1"}, {"currency", "gems"}, {"winners", "1"}}, "sam got 1 gems, 1 winner(s)"},
    };
    for (const Row& row : rows) EXPECT_EQ(fill_placeholder_pairs(std::string(row.tmpl), row.pairs), row.want) << row.tmpl;
}

// "ies" becomes "y" and a plain final "s" is dropped, with the case of the name kept (RUBIES gives
// RUBY). Endings such as "ss" in glass and "us" in bonus are left alone, and so is a lone "s",
// which would otherwise become empty. counted() takes the singular for 1 and the plural for 0.
TEST(TemplateRender, SingularAndCountAsTheWindowWritesThem) {
    const std::pair<std::string_view, std::string_view> names[] = {
        {"gems", "gem"}, {"coins", "coin"}, {"rubies", "ruby"}, {"RUBIES", "RUBY"}, {"keys", "key"},
        {"cash", "cash"}, {"glass", "glass"}, {"bonus", "bonus"}, {"s", "s"},     {"", ""}};
    for (const auto& [name, one] : names) EXPECT_EQ(singular_of(name), one) << name;
    EXPECT_EQ(counted(1, "gems"), "1 gem");
    EXPECT_EQ(counted(0, "gems"), "0 gems");
    EXPECT_EQ(counted(250, "gems"), "250 gems");
}

}  // namespace
}  // namespace qivo::streaming::config
