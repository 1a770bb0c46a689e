// The clean-up of the lens settings and the seeding around it: bounds,
// trigger words, de-duplication, list limits with the built-in entries kept,
// folder references, takeovers, and a fixed point on random configurations.
#include "streaming/config/lenses_normalize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace qivo::lens {
namespace {

LensesConfig normalized(LensesConfig c) {
    normalize_lenses_config(c);
    return c;
}

LensCommand command(std::string id, std::string trigger, bool builtin = false) {
    LensCommand c;
    c.id = std::move(id);
    c.trigger = std::move(trigger);
    c.builtin = builtin;
    return c;
}

std::vector<std::string> ids_of(const std::vector<LensCommand>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.id + ":" + c.trigger);
    return out;
}

TEST(LensNormalize, NumbersAreBroughtIntoRange) {
    struct NumberRow {
        std::uint32_t in;
        std::uint32_t interval, fps, duration, price, command_cooldown, trigger_cooldown;
    };
    const std::vector<NumberRow> rows = {
        {0, 1, 30, 1000, 0, 0, 0},
        {15, 15, 30, 1000, 15, 15, 15},
        {59, 59, 30, 1000, 59, 59, 59},
        {60, 60, 60, 1000, 60, 60, 60},
        {120, 120, 30, 1000, 120, 120, 120},
        {5000, 1440, 30, 5000, 5000, 600, 3600},
        {100000, 1440, 30, 100000, 100000, 600, 3600},
        {5000000, 1440, 30, 600000, 1000000, 600, 3600},
        {9999999, 1440, 30, 600000, 1000000, 600, 3600},
        {4294967295u, 1440, 30, 600000, 1000000, 600, 3600},
    };
    for (const auto& r : rows) {
        LensesConfig c;
        c.help.announce.interval_minutes = r.in;
        c.virtual_cam.fps = r.in;
        c.browser_source.fps = r.in;
        c.generic = {.price = r.in, .cooldown_seconds = r.in, .user_cooldown_seconds = r.in, .duration_ms = r.in};
        LensCommand cmd = command("c", "c");
        cmd.price = cmd.cooldown_seconds = cmd.user_cooldown_seconds = cmd.duration_ms = r.in;
        c.commands = {cmd};
        c.cs2_triggers = {{.id = "t", .cooldown_seconds = r.in, .duration_ms = r.in}};
        c.manual_triggers = {{.id = "m", .cooldown_seconds = r.in, .duration_ms = r.in}};
        c.categories = {{.group_id = "g", .default_price = r.in}};
        c.overrides = {{.lens_id = "l", .group_id = "g", .price = r.in}};
        normalize_lenses_config(c);
        const auto where = "input " + std::to_string(r.in);
        EXPECT_EQ(c.help.announce.interval_minutes, r.interval) << where;
        EXPECT_EQ(c.virtual_cam.fps, r.fps) << where;
        EXPECT_EQ(c.browser_source.fps, r.fps) << where;
        for (const auto& [price, cooldown, user_cooldown, duration] :
             {std::tuple{c.generic.price, c.generic.cooldown_seconds, c.generic.user_cooldown_seconds,
                         c.generic.duration_ms},
              std::tuple{c.commands[0].price, c.commands[0].cooldown_seconds, c.commands[0].user_cooldown_seconds,
                         c.commands[0].duration_ms}}) {
            EXPECT_EQ(price, r.price) << where;
            EXPECT_EQ(cooldown, r.command_cooldown) << where;
            EXPECT_EQ(user_cooldown, r.command_cooldown) << where;
            EXPECT_EQ(duration, r.duration) << where;
        }
        EXPECT_EQ(c.cs2_triggers[0].cooldown_seconds, r.trigger_cooldown) << where;
        EXPECT_EQ(c.manual_triggers[0].cooldown_seconds, r.trigger_cooldown) << where;
        EXPECT_EQ(c.cs2_triggers[0].duration_ms, r.duration) << where;
        EXPECT_EQ(c.manual_triggers[0].duration_ms, r.duration) << where;
        EXPECT_EQ(c.categories[0].default_price, r.price) << where;
        EXPECT_EQ(c.overrides[0].price, r.price) << where;
    }
}

TEST(LensNormalize, TriggersTakeTheirCommandWordFormAndStayUnique) {
    const std::vector<std::pair<std::string, std::string>> generic = {
        {"!Lens-X ", "lensx"}, {"LENSES", "lens"}, {"!!", "lens"}, {"", "lens"}, {"Caf\xC3\xA9_2", "caf_2"},
    };
    for (const auto& [in, want] : generic) {
        LensesConfig c;
        c.generic.trigger = in;
        EXPECT_EQ(normalized(c).generic.trigger, want) << in;
    }

    LensesConfig c;
    c.generic.trigger = "Zap";
    c.commands = {
        command(" a ", "Face"),   command("b", "face!"),  command("c", "face", true),
        command("a", "other"),    command("", "empty"),   command("d", "LENSES"),
        command("e", "zap"),      command("f", "zap", true), command("g", "!!"),
        command("h", "!!", true), command("i", "Face"),   command("j", "  New Word "),
    };
    normalize_lenses_config(c);
    // A second command of one word goes unless built in, which keeps its
    // place without a trigger; an id stays taken by a command that went.
    EXPECT_EQ(ids_of(c.commands), (std::vector<std::string>{"a:face", "c:", "f:", "g:", "h:", "j:newword"}));
}

TEST(LensNormalize, ListsAreCutKeepingTheBuiltInEntries) {
    for (const std::size_t builtin_at : {69u, 64u, 63u, 0u}) {
        LensesConfig c;
        std::vector<std::string> want;
        for (int i = 0; i < 70; ++i) {
            c.commands.push_back(command("c" + std::to_string(i), "t" + std::to_string(i)));
            want.push_back("c" + std::to_string(i) + ":t" + std::to_string(i));
        }
        c.commands[builtin_at].builtin = true;
        // A built-in command beyond the limit takes the last place kept.
        if (builtin_at >= 64) want[63] = want[builtin_at];
        want.resize(64);
        normalize_lenses_config(c);
        EXPECT_EQ(ids_of(c.commands), want) << "built-in at " << builtin_at;
    }

    LensesConfig folders;
    for (int i = 0; i < 40; ++i) folders.folders.push_back({.id = "fld_" + std::to_string(i), .name = "F"});
    normalize_lenses_config(folders);
    ASSERT_EQ(folders.folders.size(), 32u);
    EXPECT_EQ(folders.folders[0], default_favorites_folder());
    EXPECT_EQ(folders.folders[1].id, "fld_0");
    EXPECT_EQ(folders.folders[31].id, "fld_30");

    LensesConfig late;
    for (int i = 0; i < 40; ++i) late.folders.push_back({.id = "fld_" + std::to_string(i), .name = "F"});
    late.folders.push_back({.id = " fld_favorites ", .name = " ", .lens_ids = {"x"}});
    normalize_lenses_config(late);
    ASSERT_EQ(late.folders.size(), 32u);
    EXPECT_EQ(late.folders[31], (LensFolder{.id = "fld_favorites", .name = "Favorites", .lens_ids = {"x"},
                                            .builtin = true}));
    EXPECT_EQ(late.folders[30].id, "fld_30");

    LensesConfig cats;
    for (int i = 0; i < 40; ++i) {
        cats.categories.push_back({.group_id = "g" + std::to_string(i)});
        cats.overrides.push_back({.lens_id = "l" + std::to_string(i), .group_id = "g" + std::to_string(i)});
    }
    normalize_lenses_config(cats);
    ASSERT_EQ(cats.categories.size(), 32u);
    ASSERT_EQ(cats.overrides.size(), 32u);
    EXPECT_EQ(cats.categories[31].group_id, "g31");
    EXPECT_EQ(cats.overrides[31].lens_id, "l31");

    LensesConfig many;
    for (int i = 0; i < 600; ++i) many.overrides.push_back({.lens_id = "l" + std::to_string(i), .group_id = "g"});
    many.categories = {{.group_id = "g"}};
    for (int i = 0; i < 70; ++i) {
        many.cs2_triggers.push_back({.id = "t" + std::to_string(i)});
        many.manual_triggers.push_back({.id = "m" + std::to_string(i)});
    }
    for (int i = 0; i < 300; ++i) many.folders.push_back({.id = "fld_a"});
    many.folders[0].lens_ids.push_back(" ");
    for (int i = 0; i < 300; ++i) many.folders[0].lens_ids.push_back(" l" + std::to_string(i % 280));
    normalize_lenses_config(many);
    EXPECT_EQ(many.overrides.size(), 512u);
    EXPECT_EQ(many.cs2_triggers.size(), 64u);
    EXPECT_EQ(many.manual_triggers.size(), 64u);
    ASSERT_EQ(many.folders.size(), 2u);
    ASSERT_EQ(many.folders[1].lens_ids.size(), 256u);
    EXPECT_EQ(many.folders[1].lens_ids.front(), "l0");
    EXPECT_EQ(many.folders[1].lens_ids.back(), "l255");
}

TEST(LensNormalize, EntriesAreTrimmedAndEmptyRepeatedOrDanglingOnesGo) {
    LensesConfig c;
    c.pinned_lens_id = "\xC2\xA0 lens ";
    c.camera.device_label = "\tCam ";
    c.categories = {{.group_id = " g1 ", .name = " One "}, {.group_id = "fld_x"}, {.group_id = " "},
                    {.group_id = "g1", .name = "again"}, {.group_id = "g2"}};
    c.overrides = {{.lens_id = "l0", .group_id = "fld_x"}, {.lens_id = "l1", .group_id = "gone"},
                   {.lens_id = " l1 ", .group_id = " g2 ", .display_name = "  "},
                   {.lens_id = "l1", .group_id = "g1"}, {.lens_id = "", .group_id = "g1"},
                   {.lens_id = "l2", .group_id = "g1", .display_name = " Nice "}};
    c.folders = {{.id = "fld_a", .lens_ids = {"x", " x", "", "y"}}, {.id = " fld_a "}, {.id = " "}};
    c.commands = {command("c1", "a"), command("c2", "b"), command("c3", "c")};
    c.commands[0].pick = {.kind = LensPickKind::random_category, .lens_id = " l ", .group_id = " fld_gone "};
    c.commands[1].pick.group_id = "fld_favorites";
    c.commands[2].pick.group_id = "price_group_anything";
    c.cs2_triggers = {{.id = " t "}, {.id = "t"}, {.id = "", .pick = {.group_id = "fld_a"}}};
    c.cs2_triggers[0].pick.group_id = "fld_a";
    c.manual_triggers = {{.id = "m", .name = " Boom ", .hotkey = " Ctrl+1 ", .pick = {.group_id = "fld_b"}}};
    normalize_lenses_config(c);

    EXPECT_EQ(c.pinned_lens_id, "lens");
    EXPECT_EQ(c.camera.device_label, "Cam");
    EXPECT_EQ(c.categories, (std::vector<LensCategory>{{.group_id = "g1", .name = "One"}, {.group_id = "g2"}}));
    EXPECT_EQ(c.overrides, (std::vector<LensOverride>{{.lens_id = "l1", .group_id = "g2"},
                                                      {.lens_id = "l2", .group_id = "g1", .display_name = "Nice"}}));
    EXPECT_EQ(c.folders, (std::vector<LensFolder>{default_favorites_folder(),
                                                  {.id = "fld_a", .lens_ids = {"x", "y"}}}));
    EXPECT_EQ(c.commands[0].pick, (LensPick{.kind = LensPickKind::random_category, .lens_id = "l", .group_id = ""}));
    EXPECT_EQ(c.commands[1].pick.group_id, "fld_favorites");
    EXPECT_EQ(c.commands[2].pick.group_id, "price_group_anything");
    ASSERT_EQ(c.cs2_triggers.size(), 1u);
    EXPECT_EQ(c.cs2_triggers[0].id, "t");
    EXPECT_EQ(c.cs2_triggers[0].pick.group_id, "fld_a");
    EXPECT_EQ(c.manual_triggers[0].name, "Boom");
    EXPECT_EQ(c.manual_triggers[0].hotkey, "Ctrl+1");
    EXPECT_EQ(c.manual_triggers[0].pick.group_id, "");
}

TEST(LensNormalize, TakeoversKeepTheLastOfEachPairAndAbsorbAnEarlierFormsRecord) {
    const auto takeover = [](std::string scene, std::string cam, std::int64_t item) {
        return LensTakeoverRecord{.scene = std::move(scene), .camera_item_id = item, .camera_name = std::move(cam)};
    };
    LensesConfig c;
    c.takeovers = {takeover("A", "cam", 1), takeover("B", "cam", 2), takeover("", "cam", 3), takeover("A", "cam", 4)};
    c.last_takeover = takeover("L", "cam", 5);
    c.camera_paused = true;
    c.device_guards = {{.input_name = "cam"}, {.method = "vcam", .input_name = "cam"}, {.input_name = ""},
                       {.input_name = "cam", .prior_deactivate = true}, {.method = "vcam", .input_name = "cam2"}};
    normalize_lenses_config(c);
    EXPECT_EQ(c.takeovers, (std::vector<LensTakeoverRecord>{takeover("B", "cam", 2), takeover("A", "cam", 4)}));
    EXPECT_FALSE(c.last_takeover);
    EXPECT_TRUE(c.camera_paused);
    EXPECT_EQ(c.device_guards, (std::vector<LensDeviceGuard>{{.input_name = "cam"},
                                                             {.method = "vcam", .input_name = "cam"},
                                                             {.method = "vcam", .input_name = "cam2"}}));

    LensesConfig moved;
    moved.last_takeover = takeover("L", "cam", 5);
    moved.camera_paused = true;
    normalize_lenses_config(moved);
    EXPECT_EQ(moved.takeovers, (std::vector<LensTakeoverRecord>{takeover("L", "cam", 5)}));
    EXPECT_FALSE(moved.last_takeover);
    EXPECT_TRUE(moved.camera_paused);

    LensesConfig none;
    none.camera_paused = true;
    none.last_takeover = takeover("", "cam", 5);
    normalize_lenses_config(none);
    EXPECT_TRUE(none.takeovers.empty());
    EXPECT_FALSE(none.camera_paused);
}

TEST(LensSeeding, ADocumentWithoutLensesGetsItsBuiltInsOnceAndBackWhenDeleted) {
    LensesConfig c = default_lenses_config();
    seed_lenses_config(c, {});
    EXPECT_EQ(c.folders, (std::vector<LensFolder>{default_favorites_folder()}));
    EXPECT_EQ(c.commands, (std::vector<LensCommand>{default_face_lens_command()}));
    EXPECT_TRUE(c.face_seeded);
    EXPECT_TRUE(c.hub_defaults_seeded);
    EXPECT_EQ(c.generic, default_lens_generic_command());

    // Deleted by the user: both come back first; the one-time steps stay done.
    c.commands = {command("mine", "wave")};
    c.folders = {{.id = "fld_mine", .name = "Mine"}};
    c.generic.price = 7;
    seed_lenses_config(c, {});
    EXPECT_EQ(ids_of(c.commands), (std::vector<std::string>{"lns_face:face", "mine:wave"}));
    EXPECT_EQ(c.folders[0], default_favorites_folder());
    EXPECT_EQ(c.folders[1].id, "fld_mine");
    EXPECT_EQ(c.generic.price, 7u);
    EXPECT_FALSE(c.commands[1].enabled);
}

TEST(LensSeeding, OneTimeStepsReuseAnExistingFaceCommand) {
    // An earlier "facewarp" becomes the face command and gets the hub defaults.
    LensesConfig warp;
    warp.commands = {command("w", "facewarp"), command("x", "facewarp")};
    warp.generic = {.enabled = false, .price = 9, .duration_ms = 5};
    seed_lenses_config(warp, {});
    EXPECT_EQ(ids_of(warp.commands), (std::vector<std::string>{"w:face", "x:facewarp"}));
    EXPECT_TRUE(warp.commands[0].builtin);
    EXPECT_TRUE(warp.commands[0].enabled);
    EXPECT_EQ(warp.commands[0].price, 1u);
    EXPECT_EQ(warp.commands[0].duration_ms, 60000u);
    EXPECT_FALSE(warp.commands[1].builtin);
    EXPECT_EQ(warp.generic, (LensGenericCommand{.enabled = true, .price = 1, .duration_ms = 60000}));

    // No face: one is appended by the first step, and made the built-in one.
    LensesConfig other;
    other.commands = {command("a", "wave")};
    seed_lenses_config(other, {});
    EXPECT_EQ(ids_of(other.commands), (std::vector<std::string>{"a:wave", "lns_face:face"}));
    EXPECT_FALSE(other.commands[0].builtin);

    // Flags already set: only the every-time steps run.
    LensesConfig seeded;
    seeded.face_seeded = seeded.hub_defaults_seeded = true;
    seeded.commands = {command("a", "wave"), command("b", "face")};
    seed_lenses_config(seeded, {});
    EXPECT_EQ(ids_of(seeded.commands), (std::vector<std::string>{"a:wave", "b:face"}));
    EXPECT_TRUE(seeded.commands[1].builtin);
    EXPECT_EQ(seeded.commands[1].price, 0u);
}

TEST(LensSeeding, NamesReservedByTheDocumentWinOverLensTriggers) {
    LensesConfig c;
    c.face_seeded = c.hub_defaults_seeded = true;
    c.generic.trigger = "shop";
    c.commands = {command("a", "clip"), command("b", "clip2"), command("lns_face", "face", true)};
    const std::vector<std::string> reserved = {"clip", "", "shop", "face"};
    seed_lenses_config(c, reserved);
    EXPECT_EQ(ids_of(c.commands), (std::vector<std::string>{"b:clip2", "lns_face:"}));
    EXPECT_EQ(c.generic.trigger, "lens");

    // No built-in left: a new face command goes first, without a trigger
    // when "face" is taken.
    LensesConfig gone;
    gone.face_seeded = gone.hub_defaults_seeded = true;
    gone.commands = {command("a", "wave")};
    seed_lenses_config(gone, reserved);
    EXPECT_EQ(ids_of(gone.commands), (std::vector<std::string>{"lns_face:", "a:wave"}));
    EXPECT_TRUE(gone.commands[0].builtin);

    LensesConfig generic_face;
    generic_face.face_seeded = generic_face.hub_defaults_seeded = true;
    generic_face.generic.trigger = "face";
    seed_lenses_config(generic_face, {});
    EXPECT_EQ(ids_of(generic_face.commands), (std::vector<std::string>{"lns_face:"}));
}

// A configuration of random entries with the faults the clean-up mends:
// blanks around texts, repeats, "fld_" ids, odd triggers, numbers out of
// range, lists over their limits.
LensesConfig random_config(std::mt19937& rng) {
    const auto pick_of = [&](std::initializer_list<const char*> options) {
        std::uniform_int_distribution<std::size_t> d(0, options.size() - 1);
        return std::string(options.begin()[d(rng)]);
    };
    const auto text = [&] {
        return pick_of({"", " ", "a", " a", "b ", "\xC2\xA0" "c", "fld_a", " fld_b", "fld_favorites", "Face",
                        "face!", "LENSES", "lens", "x-y", "g1", "g2", "l1", "facewarp"});
    };
    const auto number = [&] {
        return static_cast<std::uint32_t>(
            std::stoul(pick_of({"0", "1", "59", "60", "600", "601", "3601", "5000", "1000001", "4294967295"})));
    };
    const auto count = [&](int max) { return std::uniform_int_distribution<int>(0, max)(rng); };
    const auto pick = [&] { return LensPick{.kind = LensPickKind::random_category, .lens_id = text(), .group_id = text()}; };

    LensesConfig c;
    c.pinned_lens_id = text();
    c.help.announce.interval_minutes = number();
    c.virtual_cam.fps = number();
    c.generic.trigger = text();
    c.generic.duration_ms = number();
    c.face_seeded = count(1) == 1;
    c.hub_defaults_seeded = count(1) == 1;
    for (int i = count(40); i > 0; --i)
        c.categories.push_back({.group_id = text(), .name = text(), .default_price = number()});
    for (int i = count(40); i > 0; --i)
        c.overrides.push_back({.lens_id = text(), .group_id = text(), .price = number(), .display_name = text()});
    for (int i = count(40); i > 0; --i) {
        LensFolder f{.id = text(), .name = text()};
        for (int j = count(6); j > 0; --j) f.lens_ids.push_back(text());
        c.folders.push_back(std::move(f));
    }
    for (int i = count(80); i > 0; --i) {
        LensCommand cmd = command(text() + std::to_string(count(90)), text(), count(9) == 0);
        cmd.price = number();
        cmd.duration_ms = number();
        cmd.pick = pick();
        c.commands.push_back(std::move(cmd));
    }
    for (int i = count(70); i > 0; --i)
        c.cs2_triggers.push_back({.id = text() + std::to_string(count(70)), .cooldown_seconds = number(), .pick = pick()});
    for (int i = count(70); i > 0; --i)
        c.manual_triggers.push_back({.id = text() + std::to_string(count(70)), .name = text(), .pick = pick()});
    for (int i = count(5); i > 0; --i) c.takeovers.push_back({.scene = text(), .camera_name = text()});
    if (count(1) == 1) c.last_takeover = LensTakeoverRecord{.scene = text()};
    for (int i = count(5); i > 0; --i) c.device_guards.push_back({.input_name = text()});
    c.camera_paused = count(1) == 1;
    return c;
}

TEST(LensNormalize, CleaningAgainChangesNothing) {
    const std::vector<std::string> reserved = {"clip", "a", "lens"};
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        LensesConfig c = random_config(rng);
        seed_lenses_config(c, seed % 2 ? std::span<const std::string>(reserved) : std::span<const std::string>());
        const LensesConfig once = normalized(c);
        EXPECT_EQ(normalized(once), once) << "seed " << seed;

        LensesConfig raw = random_config(rng);
        const LensesConfig raw_once = normalized(raw);
        EXPECT_EQ(normalized(raw_once), raw_once) << "raw seed " << seed;
        EXPECT_LE(raw_once.commands.size(), 64u);
        EXPECT_LE(raw_once.folders.size(), 32u);
        EXPECT_TRUE(std::ranges::any_of(raw_once.folders, [](const LensFolder& f) {
            return f.id == kFavoritesFolderId && f.builtin;
        }));
    }
}

}  // namespace
}  // namespace qivo::lens
