// The merge of posts into the latest state, and the readers of that state.
#include "game/gsi_merge.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

using nlohmann::json;

struct MergeCase {
    const char* name;
    const char* stored;
    const char* post;
    const char* expected;
};

TEST(GsiMerge, MergeRules) {
    const MergeCase cases[] = {
        {"map keeps its other members while the round updates",
         R"({"map":{"name":"de_nuke","round":3,"team_ct":{"score":2}}})", R"({"map":{"round":4}})",
         R"({"map":{"name":"de_nuke","round":4,"team_ct":{"score":2}}})"},
        {"weapons are replaced whole",
         R"({"player":{"name":"a","weapons":{"weapon_0":{"name":"weapon_knife"},"weapon_1":{"name":"weapon_ak47"}}}})",
         R"({"player":{"weapons":{"weapon_0":{"state":"active"}}}})",
         R"({"player":{"name":"a","weapons":{"weapon_0":{"state":"active"}}}})"},
        {"round_wins are replaced whole", R"({"map":{"round_wins":{"1":"ct_win_elimination","2":"t_win_bomb"}}})",
         R"({"map":{"round_wins":{"3":"ct_win_time"}}})", R"({"map":{"round_wins":{"3":"ct_win_time"}}})"},
        {"auth, added and previously are never stored, at any depth", R"({"map":{"round":1}})",
         R"({"auth":{"token":"t"},"added":{"round":true},"previously":{"map":{"round":0}},
            "map":{"round":2,"previously":{"x":1},"auth":"y"},"player":{"added":{"z":true},"name":"p"}})",
         R"({"map":{"round":2},"player":{"name":"p"}})"},
        {"a null player is stored as null", R"({"player":{"name":"p","state":{"health":100}}})", R"({"player":null})",
         R"({"player":null})"},
        {"an object replaces a stored scalar", R"({"round":"x"})", R"({"round":{"phase":"live"}})",
         R"({"round":{"phase":"live"}})"},
        {"an array at the top replaces the state", R"({"map":{"round":1}})", R"([1,{"a":2}])", R"([1,{"a":2}])"},
        {"a scalar at the top replaces the state", R"({"map":{"round":1}})", R"("text")", R"("text")"},
        {"an object post into a non-object state replaces it, bookkeeping left out", R"([1,2])",
         R"({"map":{"round":1},"previously":{"map":{}},"auth":{"token":"secret"}})", R"({"map":{"round":1}})"},
        {"bookkeeping inside replaced values is left out too", R"({"map":{"round":1}})",
         R"({"map":[{"auth":{"token":"secret"},"a":1}],"player":{"weapons":{"weapon_0":{"previously":{}}}}})",
         R"({"map":[{"a":1}],"player":{"weapons":{"weapon_0":{}}}})"},
        {"members the post does not name stay", R"({"provider":{"appid":730},"map":{"name":"de_inferno"}})",
         R"({"round":{"phase":"freezetime"}})",
         R"({"provider":{"appid":730},"map":{"name":"de_inferno"},"round":{"phase":"freezetime"}})"},
    };
    for (const auto& c : cases) {
        json state = json::parse(c.stored);
        merge_json_deep(state, json::parse(c.post));
        EXPECT_EQ(state, json::parse(c.expected)) << c.name;
    }
}

// The merge rule written plainly, a member looked up by name at each step:
// the merge walks both objects in key order instead and must store the
// same state.
bool plainly_bookkeeping(const std::string& key) { return key == "auth" || key == "added" || key == "previously"; }

json plainly_cleaned(const json& value) {
    if (value.is_object()) {
        json out = json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            if (!plainly_bookkeeping(it.key())) out[it.key()] = plainly_cleaned(*it);
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& v : value) out.push_back(plainly_cleaned(v));
        return out;
    }
    return value;
}

void plainly_merged(json& target, const json& source) {
    if (!target.is_object() || !source.is_object()) {
        target = plainly_cleaned(source);
        return;
    }
    for (auto it = source.begin(); it != source.end(); ++it) {
        const std::string& key = it.key();
        if (plainly_bookkeeping(key)) continue;
        if (key != "weapons" && key != "round_wins" && target.contains(key) && target[key].is_object() &&
            it->is_object())
            plainly_merged(target[key], *it);
        else
            target[key] = plainly_cleaned(*it);
    }
}

TEST(GsiMerge, TheRecordedPostsMergeAsTheRuleSays) {
    const json posts = json::parse(testing::read_file(QIVO_SOURCE_DIR "/tests/game/data/gsi_sequence.json").value_or(""));
    ASSERT_TRUE(posts.is_array() && !posts.empty());
    json state = json::object(), expected = json::object();
    for (std::size_t i = 0; i < posts.size(); ++i) {
        merge_json_deep(state, posts[i]);
        plainly_merged(expected, posts[i]);
        ASSERT_EQ(state, expected) << "after post " << i;
    }

    // A stored object far larger than the post, and posts whose keys fall
    // before, between and after the stored ones.
    json wide = json::object();
    for (int i = 0; i < 60; ++i) wide["k" + std::to_string(100 + 2 * i)] = {{"v", i}};
    const json small_posts[] = {
        json::parse(R"({"k100":{"w":1},"k101":2,"k219":{"v":"x"},"k300":{"v":3},"a":null})"),
        json::parse(R"({"k150":{"v":{"deep":true}},"previously":{"k102":1}})"),
        json::parse(R"({"k102":{"previously":{"v":0},"v":"replaced"},"k218":[{"auth":1,"x":2}]})"),
    };
    state = expected = wide;
    for (const auto& post : small_posts) {
        merge_json_deep(state, post);
        plainly_merged(expected, post);
        ASSERT_EQ(state, expected) << post.dump();
    }
}

TEST(GsiMerge, MergedStateKeepsKeysSortedAndLargeIntegersWhole) {
    // The game writes some SteamIDs as bare 64-bit integers.
    json state = json::object();
    merge_json_deep(state, json::parse(R"({"zeta":1,"Alpha":2,"player":{"xuid":76561198012345678,
        "big":18446744073709551615,"neg":-9223372036854775808},"alpha":3})"));
    EXPECT_EQ(state.dump(),
              R"({"Alpha":2,"alpha":3,"player":{"big":18446744073709551615,"neg":-9223372036854775808,)"
              R"("xuid":76561198012345678},"zeta":1})");
    EXPECT_EQ(json_int_at(state, {"player", "xuid"}), 76561198012345678);
    EXPECT_EQ(json_int_at(state, {"player", "neg"}), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(json_int_at(state, {"player", "big"}), 0) << "above the signed maximum reads as 0";
}

TEST(GsiMerge, SnapshotReadsTheComparedFields) {
    auto state = json::parse(R"({
        "map":{"phase":"live"},
        "round":{"phase":"live","bomb":"planted"},
        "player":{"state":{"round_kills":2,"round_killhs":1,"health":57},"match_stats":{"mvps":3},
                  "weapons":{"weapon_0":{"name":"weapon_knife","type":"Knife","state":"holstered"},
                             "weapon_1":{"name":"weapon_awp","type":"SniperRifle","state":"active",
                                         "ammo_clip":4,"ammo_clip_max":5}}}})");
    GsiSnapshot s = gsi_snapshot(state);
    GsiSnapshot expected;
    expected.round_phase = "live";
    expected.map_phase = "live";
    expected.bomb = "planted";
    expected.round_kills = 2;
    expected.round_killhs = 1;
    expected.health = 57;
    expected.mvps = 3;
    expected.weapon_name = "weapon_awp";
    expected.weapon_type = "SniperRifle";
    expected.weapon_state = "active";
    expected.ammo_clip = 4;
    expected.ammo_clip_max = 5;
    EXPECT_EQ(s, expected);

    // Nothing to read: texts absent, numbers 0.
    EXPECT_EQ(gsi_snapshot(json::object()), GsiSnapshot{});
    EXPECT_EQ(gsi_snapshot(json::parse("[1,2]")), GsiSnapshot{});
    EXPECT_EQ(gsi_snapshot(json::parse(R"({"player":null,"round":"live"})")), GsiSnapshot{});
}

TEST(GsiMerge, NumbersAndTextsOfTheWrongKindReadAsZeroOrAbsent) {
    const std::pair<const char*, std::int64_t> healths[] = {
        {"1.5", 0}, {R"("100")", 0}, {"true", 0}, {"null", 0}, {"-3", -3}, {"100", 100}, {"9223372036854775808", 0},
    };
    for (auto [value, expected] : healths) {
        auto state = json::parse(std::string(R"({"player":{"state":{"health":)") + value + "}}}");
        EXPECT_EQ(gsi_snapshot(state).health, expected) << value;
    }
    auto state = json::parse(R"({"round":{"phase":7,"bomb":null},"map":{"phase":"warmup"}})");
    auto s = gsi_snapshot(state);
    EXPECT_FALSE(s.round_phase.has_value());
    EXPECT_FALSE(s.bomb.has_value());
    EXPECT_EQ(s.map_phase, "warmup");
}

TEST(GsiMerge, ActiveWeaponIsTheFirstNotHolsteredInKeyOrder) {
    struct Case {
        const char* weapons;
        const char* expected_name;  // null: none
    };
    const Case cases[] = {
        {R"({"weapon_0":{"name":"a","state":"holstered"},"weapon_1":{"name":"b","state":"reloading"},
             "weapon_2":{"name":"c","state":"active"}})",
         "b"},
        {R"({"weapon_2":{"name":"c","state":"active"},"weapon_10":{"name":"j","state":"active"}})", "j"},
        {R"({"weapon_0":"knife","weapon_1":{"name":"b"},"weapon_2":{"name":"c","state":1},
             "weapon_3":{"name":"d","state":"active"}})",
         "d"},
        {R"({"weapon_0":{"name":"a","state":"holstered"}})", nullptr},
        {R"({})", nullptr},
        {R"([{"name":"a","state":"active"}])", nullptr},
        {R"(null)", nullptr},
    };
    for (const auto& c : cases) {
        auto state = json::parse(std::string(R"({"player":{"weapons":)") + c.weapons + "}}");
        const json* w = active_weapon(state);
        if (!c.expected_name) {
            EXPECT_EQ(w, nullptr) << c.weapons;
        } else {
            ASSERT_NE(w, nullptr) << c.weapons;
            EXPECT_EQ((*w)["name"], c.expected_name) << c.weapons;
        }
    }
    EXPECT_EQ(active_weapon(json::object()), nullptr);

    // Without an active weapon the snapshot has no weapon texts and no ammo.
    auto holstered = json::parse(
        R"({"player":{"weapons":{"weapon_0":{"name":"a","type":"Pistol","state":"holstered","ammo_clip":3}}}})");
    auto s = gsi_snapshot(holstered);
    EXPECT_FALSE(s.weapon_name || s.weapon_type || s.weapon_state);
    EXPECT_EQ(s.ammo_clip, 0);
}

TEST(GsiMerge, SpectatingNeedsTwoDifferentSteamIdTexts) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"provider":{"steamid":"76561198000000001"},"player":{"steamid":"76561198000000002"}})", true},
        {R"({"provider":{"steamid":"76561198000000001"},"player":{"steamid":"7656119800000000"}})", true},
        {R"({"provider":{"steamid":"76561198000000001"},"player":{"steamid":"76561198000000001"}})", false},
        {R"({"provider":{"steamid":"76561198000000001"},"player":{"steamid":76561198000000002}})", false},
        {R"({"provider":{"steamid":76561198000000001},"player":{"steamid":"76561198000000002"}})", false},
        {R"({"player":{"steamid":"76561198000000002"}})", false},
        {R"({"provider":{"steamid":"76561198000000001"}})", false},
        {R"({"provider":{"steamid":"1"},"player":null})", false},
        {R"([1])", false},
    };
    for (auto [body, expected] : cases) EXPECT_EQ(is_spectating(*parse_json_flat(body)), expected) << body;
}

}  // namespace
}  // namespace qivo::game
