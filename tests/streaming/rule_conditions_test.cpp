// Rule conditions against an event's values, event names, and the command
// word form.
#include "streaming/config/rule_conditions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "streaming/config/command_word.hpp"

namespace qivo::streaming::config {
namespace {

using game::EventContext;

TEST(RuleConditions, CompareNumbersAsNumbersAndEverythingElseAsText) {
    struct Row {
        std::string field;
        std::string value;
        std::function<void(EventContext&)> set;
        std::string want;  // the six results in the order gt gte lt lte eq neq, as 0/1
    };
    const auto ctx = [](auto f) { return std::function<void(EventContext&)>(f); };
    const std::vector<Row> rows = {
        {"kills", "4", ctx([](EventContext& c) { c.kills = 4; }), "010110"},
        {"kills", "4.0", ctx([](EventContext& c) { c.kills = 4; }), "010110"},
        {"kills", "+4", ctx([](EventContext& c) { c.kills = 4; }), "010110"},
        {" kills ", "\u3000 4e0 ", ctx([](EventContext& c) { c.kills = 4; }), "010110"},
        {"kills", "4", ctx([](EventContext& c) { c.kills = 3; }), "001101"},
        {"kd", "1.5", ctx([](EventContext& c) { c.kd = 1.504; }), "110010"},
        {"kd", "1.5", ctx([](EventContext& c) { c.kd = 1.506; }), "110001"},
        {"rankChange", "0", ctx([](EventContext& c) { c.rankChange = -142; }), "001101"},
        {"rankChange", "+187", ctx([](EventContext& c) { c.rankChange = 187; }), "010110"},
        {"kills", "inf", ctx([](EventContext& c) { c.kills = 4; }), "001101"},
        {"kills", "-INFINITY", ctx([](EventContext& c) { c.kills = 4; }), "110001"},
        // NaN on either side: every operator false.
        {"kills", "nan", ctx([](EventContext& c) { c.kills = 4; }), "000000"},
        {"kills", "NaN", ctx([](EventContext& c) { c.kills = 4; }), "000000"},
        {"kd", "1", ctx([](EventContext& c) { c.kd = std::nan(""); }), "000000"},
        // Not numbers: compared as text ("$800" is the text form of 800).
        {"money", "$800", ctx([](EventContext& c) { c.money = 800; }), "000010"},
        {"money", "800", ctx([](EventContext& c) { c.money = 800; }), "010110"},
        {"kills", "0x4", ctx([](EventContext& c) { c.kills = 4; }), "000001"},
        {"kills", "nan(1)", ctx([](EventContext& c) { c.kills = 4; }), "000001"},
        {"kills", "+-4", ctx([](EventContext& c) { c.kills = 4; }), "000001"},
        {"kills", "", ctx([](EventContext& c) { c.kills = 4; }), "000001"},
        {"map", "de_nuke", ctx([](EventContext& c) { c.map = "de_nuke"; }), "000010"},
        {"map", "de_nuke", ctx([](EventContext& c) { c.map = "de_dust2"; }), "000001"},
        {"map", "DE_NUKE", ctx([](EventContext& c) { c.map = "de_nuke"; }), "000001"},
        {"mode", "premier", ctx([](EventContext& c) { c.mode = "competitive"; }), "000001"},
        {"score", "16", ctx([](EventContext& c) { c.score = "16"; }), "000010"},
        // No value in the event, or no such variable: false, neq included.
        {"rating", "15000", ctx([](EventContext&) {}), "000000"},
        {"killz", "4", ctx([](EventContext& c) { c.kills = 4; }), "000000"},
        {"Kills", "4", ctx([](EventContext& c) { c.kills = 4; }), "000000"},
    };
    for (const Row& row : rows) {
        EventContext c;
        row.set(c);
        std::string got;
        for (CondOp op : {CondOp::gt, CondOp::gte, CondOp::lt, CondOp::lte, CondOp::eq, CondOp::neq})
            got += eval_rule_condition({row.field, op, row.value}, c) ? '1' : '0';
        EXPECT_EQ(got, row.want) << row.field << " ? '" << row.value << "'";
    }
}

TEST(RuleConditions, NumericLookupKnowsOnlyTheNumericVariables) {
    EventContext c;
    c.kills = 7;
    c.kd = 1.25;
    c.map = "de_nuke";
    EXPECT_EQ(numeric_var_lookup(c, "kills"), 7.0);
    EXPECT_EQ(numeric_var_lookup(c, "kd"), 1.25);
    EXPECT_EQ(numeric_var_lookup(c, "map"), std::nullopt);
    EXPECT_EQ(numeric_var_lookup(c, "deaths"), std::nullopt);
    EXPECT_EQ(numeric_var_lookup(c, "nope"), std::nullopt);
}

TEST(TriggerEvents, ParseExactNamesOnly) {
    const auto names = json_enum_names(TriggerEvent{});
    ASSERT_EQ(names.size(), 23u);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(parse_trigger_event(names[i]), TriggerEvent(i));
    EXPECT_EQ(parse_trigger_event("pistol_win"), TriggerEvent(15));
    for (const char* bad : {"Pistol_Win", "pistol_win ", " ace", "", "bogus"})
        EXPECT_EQ(parse_trigger_event(bad), std::nullopt) << bad;
}

TEST(CommandWords, KeepLowerCaseLettersDigitsAndUnderscore) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Clip Now!", "clipnow"}, {"café", "caf"},      {"!!!", ""},           {"!Rank_2", "rank_2"},
        {"İstanbul", "istanbul"}, {"ＡＢ", ""},          {"\tHYPE\u3000", "hype"},
    };
    for (const auto& [name, want] : rows) EXPECT_EQ(command_word_form(name), want) << name;
}

}  // namespace
}  // namespace qivo::streaming::config
