#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qivo::app {
namespace {

TEST(CommandTable, HoldsDistinctNamesOfEightToThirtyFiveBytesWithFortyThreeAsynchronous) {
    std::set<std::string_view> names;
    std::size_t async = 0;
    for (const auto& c : kCommandTable) {
        names.insert(c.name);
        if (c.async) ++async;
        EXPECT_GE(c.name.size(), kMinCommandName) << c.name;
        EXPECT_LE(c.name.size(), kMaxCommandName) << c.name;
        EXPECT_EQ(c.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string_view::npos) << c.name;
        std::set<std::string_view> keys;
        for (const auto& a : c.args) {
            EXPECT_TRUE(keys.insert(a.key).second) << c.name << " repeats " << a.key;
            EXPECT_EQ(a.type == ArgType::Record, !a.record.empty()) << c.name << " " << a.key;
        }
    }
    EXPECT_EQ(kCommandTable.size(), 245u);
    EXPECT_EQ(names.size(), 245u);
    EXPECT_EQ(async, 43u);
    EXPECT_EQ(names.count("open_url"), 1u);
    EXPECT_EQ(names.count("streaming_lenses_refresh_categories"), 1u);
}

TEST(CommandTable, KeepsArgumentKeysInDeclarationOrderWithTheirTypes) {
    const CommandSpec* fin = find_command("stats_finalize_match");
    ASSERT_NE(fin, nullptr);
    std::string keys;
    for (const auto& a : fin->args) keys += std::string(a.key) + (a.optional ? "? " : " ");
    EXPECT_EQ(keys,
              "map mode kills deaths assists mvps score scoreSelf? scoreEnemy? result tiltStreak tiltEnabled "
              "tiltWindow ");
    EXPECT_EQ(fin->subsystem, 3);
    EXPECT_FALSE(fin->async);

    const CommandSpec* ws = find_command("obs_set_ws_settings");
    ASSERT_NE(ws, nullptr);
    ASSERT_EQ(ws->args.size(), 3u);
    EXPECT_EQ(ws->args[1].type, ArgType::U16);

    const CommandSpec* plan = find_command("lens_vcam_ws_takeover_plan");
    ASSERT_NE(plan, nullptr);
    EXPECT_TRUE(plan->async);
    ASSERT_EQ(plan->args.size(), 1u);
    EXPECT_EQ(plan->args[0].key, "args");
    EXPECT_EQ(plan->args[0].record, "LensWsTakeoverPlanArgs");
}

TEST(CommandTable, NameMatchFindsEveryNameAndOnlyExactOnes) {
    std::set<std::string, std::less<>> names;
    for (const auto& c : kCommandTable) names.emplace(c.name);
    // The match answers the entry of exactly that name, or nothing when no
    // name of the table is byte for byte equal.
    auto check = [&](const std::string& probe) {
        const CommandSpec* found = find_command(probe);
        if (names.contains(probe)) {
            ASSERT_NE(found, nullptr) << probe;
            EXPECT_EQ(found->name, probe);
        } else {
            EXPECT_EQ(found, nullptr) << "[" << probe << "]";
        }
    };
    for (const auto& c : kCommandTable) {
        // A copy, so that bytes are compared rather than addresses.
        const std::string name(c.name);
        EXPECT_EQ(find_command(name), &c) << name;
        for (std::size_t i = 0; i < name.size(); ++i) {
            std::string changed = name;
            changed[i] ^= 0x20;  // a letter's case, or another byte
            check(changed);
        }
        check(name + " ");
        check(" " + name);
        check(name.substr(0, name.size() - 1));
        check(name.substr(1));
    }
    for (std::string miss : std::initializer_list<std::string>{"", "open_ur", "open_url\n",
                                                               "streaming_lenses_refresh_categoriess",
                                                               std::string("open\0url", 8)})
        check(miss);
}

}  // namespace
}  // namespace qivo::app
