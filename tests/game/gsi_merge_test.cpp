// The merge of posts into the latest state, and the readers of that state.
#include "game/gsi_merge.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "plain_gsi_merge.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo::game {
namespace {

using nlohmann::json;

// All three texts are JSON: the state before, the post merged into it, and the state that must
// result.
struct MergeCase {
    const char* name;
    const char* stored;
    const char* post;
    const char* expected;
};

TEST(GsiMerge, MergeRules) {
    // Objects merge member by member, and anything else in the post replaces the stored value. Two
    // exceptions run through the cases: weapons and round_wins are replaced whole, so a dropped
    // weapon does not linger, and auth, added and previously are left out at any depth, also
    // inside arrays and replaced values. For example, a stored map with round 3 and a post with
    // round 4 keeps its name and team scores.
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

// The merge walks the post's flat list and writes over the stored values in
// place; it must store what the rule written plainly stores.
TEST(GsiMerge, TheRecordedPostsMergeAsTheRuleSays) {
    // A missing file gives an empty text, which json::parse rejects with an exception, so the test
    // cannot pass without its data.
    const json posts = json::parse(testing::read_file(std::string(QIVO_SOURCE_DIR) + "/tests/game/data/gsi_sequence.json").value_or(""));
    ASSERT_TRUE(posts.is_array() && !posts.empty());
    // Both states start empty and grow post by post. An early difference would carry on into later
    // ones, so the loop stops at the first and names its index.
    json state = json::object(), expected = json::object();
    for (std::size_t i = 0; i < posts.size(); ++i) {
        merge_json_deep(state, posts[i]);
        // The plain merge is the reference: it gets the same post, and its result is taken as
        // right.
        plain::merged(expected, posts[i]);
        ASSERT_EQ(state, expected) << "after post " << i;
    }

    // A stored object far larger than the post, and posts whose keys fall
    // before, between and after the stored ones.
    json wide = json::object();
    // The keys run k100, k102 up to k218, each holding its index, so k150 holds {"v":25}. All have
    // three digits, which makes their text order the same as their number order.
    for (int i = 0; i < 60; ++i) wide["k" + std::to_string(100 + 2 * i)] = {{"v", i}};
    // The new keys fall before the stored ones (a), between two (k101) and after the last (k219,
    // k300). k100 gains w and keeps v, the null is stored as a value, and k218 turns from an
    // object into an array without its auth. The k102 inside previously must not touch the stored
    // k102.
    const json small_posts[] = {
        json::parse(R"({"k100":{"w":1},"k101":2,"k219":{"v":"x"},"k300":{"v":3},"a":null})"),
        json::parse(R"({"k150":{"v":{"deep":true}},"previously":{"k102":1}})"),
        json::parse(R"({"k102":{"previously":{"v":0},"v":"replaced"},"k218":[{"auth":1,"x":2}]})"),
    };
    // The state is not reset between the posts, so each one merges into what the one before left.
    state = expected = wide;
    for (const auto& post : small_posts) {
        merge_json_deep(state, post);
        plain::merged(expected, post);
        ASSERT_EQ(state, expected) << post.dump();
    }
}

// Posts as the game's text, which may repeat a name in an object, escape a
// name, or change a value's shape: the merge of the flat list stores what the
// text read into a value (the last of a repeated name), merged by the rule,
// stores, byte for byte.
TEST(GsiMerge, PostTextsMergeAsTheirValuesWould) {
    struct Case {
        const char* name;
        // Texts and not parsed values, because a parsed value has already lost repeated names and
        // escapes.
        std::string stored;
        std::string post;
        const char* left_out = "";
    };
    // An object of more members than a small one, with repeats.
    auto wide = [](const char* inner, int count, const char* repeats) {
        // With inner "v" and count 2 this gives {"k0":{"v":0},"k1":{"v":1}}. The repeats are
        // appended behind a comma, so they come after the first use of a name and win; a count of
        // 0 with repeats would not be valid JSON.
        std::string text = "{";
        for (int i = 0; i < count; ++i)
            text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{\"" + inner + "\":" + std::to_string(i) + "}";
        if (*repeats) text = text + "," + repeats;
        return text + "}";
    };
    // Used as the stored state, and in one case also as the post, where merging it again must
    // change nothing.
    const std::string weapons =
        R"({"player":{"name":"own","weapons":{"weapon_0":{"name":"weapon_knife","state":"active"},)"
        R"("weapon_1":{"name":"weapon_usp_silencer","ammo_clip":12,"state":"holstered"},"weapon_2":{"name":"x"}}}})";
    // In the first case the second map replaces the first one within the post before anything is
    // merged, so round becomes 3, the stored name stays and phase never appears. The same holds
    // when the repeats differ in kind: round as text and then as an object ends as the object. The
    // cases named wide reach 30 to 45 members, to cover large objects beside the small ones.
    // left_out drops that block from the top of the post, each time it is repeated.
    const Case cases[] = {
        {"a repeated object: the last counts whole", R"({"map":{"name":"a","round":1}})",
         R"({"map":{"round":2,"phase":"live"},"map":{"round":3}})"},
        {"a repeated name, object then text", R"({"round":{"phase":"x"}})",
         R"({"round":{"phase":"live","bomb":"planted"},"round":"over"})"},
        {"a repeated name, text then object", R"({"round":"x","map":{"a":1}})",
         R"({"round":"over","round":{"phase":"live"},"map":{"a":2},"map":{"b":3},"map":{"c":4}})"},
        {"a repeat inside weapons, which replace", weapons,
         R"({"player":{"weapons":{"weapon_0":{"name":"k","state":"active"},"weapon_0":{"state":"holstered"},)"
         R"("weapon_1":{"name":"g"}}}})"},
        {"fewer weapons, the one kept losing a member", weapons,
         R"({"player":{"weapons":{"weapon_1":{"name":"weapon_usp_silencer","state":"active"}}}})"},
        {"the same weapons again", weapons, weapons},
        {"round wins growing and then empty", R"({"map":{"round_wins":{"1":"a"},"round":1}})",
         R"({"map":{"round_wins":{"1":"a","2":"b"}},"weapons":{}})"},
        {"arrays shrinking, growing, holding objects", R"({"a":[1,2,3],"b":[],"c":[{"x":1,"y":2}],"d":[[1],[2]]})",
         R"({"a":[{"x":1,"auth":2}],"b":[1,"s",null,true,1.5,-3,18446744073709551615],"c":[{"x":3}],"d":[]})"},
        {"every kind replacing every other",
         R"({"s":"text","o":{"k":1},"n":5,"u":-5,"f":1.5,"b":true,"z":null,"a":[1]})",
         R"({"s":{"k":"v"},"o":"text","n":-5,"u":5,"f":-0.0,"b":null,"z":false,"a":"x","new":{"deep":{"er":[{}]}}})"},
        {"escaped names land on the plain ones, bookkeeping too", R"({"map":{"name":"de_dust2","round":1}})",
         R"({"m\u0061p":{"n\u0061me":"de_\"x\"\n","caf\u00e9":"☕ é"},"previously":{"m\u0061p":{}},)"
         R"("\u0061uth":{"token":"t"},"player":{"\u0061dded":{"x":1},"name":"p"}})"},
        {"the spectated player's block left out", R"({"player":{"name":"own"},"map":{"round":1}})",
         R"({"player":{"name":"spectated","steamid":"2"},"map":{"round":2,"player":"inside, stored"},)"
         R"("player":{"b":2}})",
         "player"},
        {"a text post replaces the state", R"({"map":{}})", R"("text")"},
        {"an array post replaces the state", R"({"map":{}})", R"([1,{"auth":1,"a":2}])"},
        {"an object post into an array state", R"([1,2])",
         R"({"map":{"round":1},"previously":{},"player":{"x":1}})", "player"},
        {"an empty object merges nothing", R"({"a":{"x":1},"b":2})", R"({"a":{},"auth":{}})"},
        {"a wide object with repeats merges", wide("v", 40, ""),
         wide("w", 40, R"("k5":{"z":1},"k7":3,"k40":{"n":1},"k40":{"m":2})")},
        {"a small object growing past a wide one's size, new names repeated", wide("v", 30, ""),
         wide("w", 36, R"("k33":{"z":1},"k2":3,"k33":{"last":1},"k40":1,"k40":2)")},
        {"names that differ in one byte, of every length",
         R"({"a":1,"b":2,"ab":3,"abcd":4,"abce":5,"abcdefg":6,"abcdefh":7,"abcdefgh":8,"abcdefgi":9,)"
         R"("abcdefghijklmnop":10,"abcdefghijklmnoq":11,"abcdefghXjkl":14,"abcdefghYjkl":15,"abcdefghijklmnopq":12,"abcdefghijklmnopr":13})",
         R"({"abcdefghijklmnopr":"r","abce":"e","b":"b","abcdefgi":"i","abcdefh":"h","abcdefghijklmnoq":"q","abcdefghYjkl":"Y",)"
         R"("ab":"ab","abcdefghijklmnopqr":"new","abcdefghi":"new9","abc":"new3"})"},
        {"a wide replaced object with repeats, shrinking", "{\"map\":{\"round_wins\":" + wide("v", 45, "") + "}}",
         "{\"map\":{\"round_wins\":" + wide("v", 40, R"("k5":{"z":1},"k7":3,"k5":"last")") + "}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto flat = parse_json_flat(c.post);
        // The flat list is dereferenced below, so a text that fails to parse has to stop the test
        // here.
        ASSERT_TRUE(flat.has_value()) << flat.error();
        json state = json::parse(c.stored);
        // The flat list is merged directly, with the left-out name given to the merge; the
        // expected side below erases the block beforehand.
        merge_json_deep(state, *flat, c.left_out);

        json body = *parse_json(c.post);
        // Erases at the top only, so a player member inside map is still stored. The check for an
        // object matters because erase by key throws on other kinds, such as the text and array
        // posts.
        if (*c.left_out && body.is_object()) body.erase(c.left_out);
        json expected = json::parse(c.stored);
        plain::merged(expected, body);
        // Comparing the dumps is stricter than the comparison after it: json treats 1 and 1.0 as
        // equal, and 0.0 and -0.0 too, while their texts differ.
        EXPECT_EQ(state.dump(), expected.dump());
        EXPECT_EQ(state, expected);
    }
}

// The hooks' view is written over the last post's view: whatever that held,
// it becomes the state's hook blocks and nothing else.
TEST(GsiMerge, TheHookViewIsTheStatesBlocksWhateverItHeldBefore) {
    // The order matters, because each view is written over the one before. From the first to the
    // second state round_wins grows, the weapons empty out and round turns from an object into
    // text. Later the state is an array, and then an object again that lacks map and player, so
    // anything left from earlier would show.
    const char* states[] = {
        R"({"map":{"name":"de_nuke","round_wins":{"1":"a"}},"player":{"name":"p","weapons":{"weapon_0":{"state":"active"}}},)"
        R"("provider":{"steamid":"1"},"round":{"phase":"live"},"allplayers":{"2":{"name":"x"}},"grenades":{}})",
        R"({"map":{"name":"de_nuke","round_wins":{"1":"a","2":"b"}},"player":{"name":"q","weapons":{}},"round":"over"})",
        R"({"map":[1,2],"player":{"name":null,"state":{"health":5}},"provider":{"steamid":2}})",
        R"([{"map":1}])",
        R"({"round":{"phase":"freezetime"},"phase_countdowns":{}})",
        R"({"map":{"name":"de_inferno","round_wins":{"1":"a","2":"c"}},"player":{"name":"q","weapons":{}},"round":"over"})",
    };
    // Declared outside the loop on purpose; a fresh view for each state would hide leftovers.
    json view;
    for (const char* text : states) {
        const json state = json::parse(text);
        gsi_hook_view(state, view);
        // A state that is not an object has no blocks to pick, so the view is then the whole
        // state.
        json expected = state;
        if (state.is_object()) {
            // Only these four blocks belong in the view: allplayers, grenades and phase_countdowns
            // must not appear, and a block the state lacks has to be absent, not null.
            expected = json::object();
            for (const char* block : {"map", "player", "provider", "round"})
                if (state.contains(block)) expected[block] = state[block];
        }
        EXPECT_EQ(view.dump(), expected.dump()) << text;
    }
}

TEST(GsiMerge, MergedStateKeepsKeysSortedAndLargeIntegersWhole) {
    // The game writes some SteamIDs as bare 64-bit integers.
    json state = json::object();
    // 76561198012345678 is above 2^53, so storing it as a double would round it. The other two are
    // the largest unsigned and the smallest signed 64-bit value.
    merge_json_deep(state, json::parse(R"({"zeta":1,"Alpha":2,"player":{"xuid":76561198012345678,
        "big":18446744073709551615,"neg":-9223372036854775808},"alpha":3})"));
    // The order is by byte, which puts the capital A before every small letter.
    EXPECT_EQ(state.dump(),
              R"({"Alpha":2,"alpha":3,"player":{"big":18446744073709551615,"neg":-9223372036854775808,)"
              R"("xuid":76561198012345678},"zeta":1})");
    EXPECT_EQ(json_int_at(state, {"player", "xuid"}), 76561198012345678);
    EXPECT_EQ(json_int_at(state, {"player", "neg"}), std::numeric_limits<std::int64_t>::min());
    // 2^64 - 1 does not fit the signed result. A plain cast would give -1, which could pass for a
    // real value.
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
    // All the weapon fields come from weapon_1, the one in hand; weapon_0 is holstered.
    expected.weapon_name = "weapon_awp";
    expected.weapon_type = "SniperRifle";
    expected.weapon_state = "active";
    expected.ammo_clip = 4;
    expected.ammo_clip_max = 5;
    EXPECT_EQ(s, expected);

    // Nothing to read: texts absent, numbers 0.
    EXPECT_EQ(gsi_snapshot(json::object()), GsiSnapshot{});
    EXPECT_EQ(gsi_snapshot(json::parse("[1,2]")), GsiSnapshot{});
    // Here round is a text instead of an object, so there is no phase to look up inside it, and a
    // null player has no state to read.
    EXPECT_EQ(gsi_snapshot(json::parse(R"({"player":null,"round":"live"})")), GsiSnapshot{});
}

TEST(GsiMerge, NumbersAndTextsOfTheWrongKindReadAsZeroOrAbsent) {
    // Only whole numbers within the signed range count: 1.5 is not cut to 1, the text "100" is not
    // converted and true is not 1. 9223372036854775808 is one above the maximum and reads as 0,
    // while -3 passes unchanged.
    const std::pair<const char*, std::int64_t> healths[] = {
        {"1.5", 0}, {R"("100")", 0}, {"true", 0}, {"null", 0}, {"-3", -3}, {"100", 100}, {"9223372036854775808", 0},
    };
    for (auto [value, expected] : healths) {
        auto state = json::parse(std::string(R"({"player":{"state":{"health":)") + value + "}}}");
        EXPECT_EQ(gsi_snapshot(state).health, expected) << value;
    }
    auto state = json::parse(R"({"round":{"phase":7,"bomb":null},"map":{"phase":"warmup"}})");
    // A text of the wrong kind is absent and not empty, so a phase of 7 cannot be mistaken for a
    // phase named "". The valid map phase next to it is still read.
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
    // Any state text other than holstered counts, so the reloading weapon_1 wins over the active
    // weapon_2. Key order is text order: weapon_10 stands before weapon_2, as '1' sorts before
    // '2'. An entry that is not an object, has no state or has a state that is not a text is
    // passed over. An array of weapons gives none, even with an active entry in it.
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
        // Null means that no weapon is in hand, so a caller has to test the pointer before reading
        // from it.
        const json* w = active_weapon(state);
        if (!c.expected_name) {
            EXPECT_EQ(w, nullptr) << c.weapons;
        } else {
            // The next line dereferences the pointer, so a null has to end the test here.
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
    // The stored clip holds 3, but it belongs to a holstered weapon and must not be reported.
    EXPECT_EQ(s.ammo_clip, 0);
}

TEST(GsiMerge, SpectatingNeedsTwoDifferentSteamIdTexts) {
    // The ids are compared as whole texts: the second case leaves off the last digit and still
    // counts as different. If either id is missing or written as a number the answer is false,
    // even where the digits differ, so a post that cannot be judged is treated as the player's
    // own.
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
    // The check reads the flat list of a post and not the merged state, so it can be made before
    // anything is merged.
    for (auto [body, expected] : cases) EXPECT_EQ(is_spectating(*parse_json_flat(body)), expected) << body;
}

}  // namespace
}  // namespace qivo::game
