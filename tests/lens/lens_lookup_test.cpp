// Finding a lens by a typed name, the names lenses are shown under, and the
// two lens lists of the stream hub page.
#include "streaming/engine/lens_lookup.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qivo::lens {
namespace {

LensCatalogEntry lens(std::string id, std::string name, std::string group = "g") {
    return {std::move(id), std::move(group), std::move(name), "", ""};
}

LensesConfig groups() {
    LensesConfig c;
    c.categories = {{"g", "Group", 10, false, false}, {"hid", "Hidden", 1, true, false}};
    return c;
}

std::optional<std::string> found(const LensesConfig& c, const std::vector<LensCatalogEntry>& catalog,
                                 std::string_view typed) {
    auto r = match_lens_by_name(c, catalog, typed);
    if (!r) return std::nullopt;
    return r->reference.id;
}

TEST(LensMatchByName, ExactPrefixContainmentAndDistance) {
    const LensesConfig c = groups();
    struct Case {
        std::vector<LensCatalogEntry> catalog;
        std::string typed;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {{lens("e", "")}, "   ", std::nullopt},
        {{lens("e", "")}, "", std::nullopt},
        {{lens("a", "Dog Face")}, "  dOG fACE ", "a"},
        // An earlier prefix loses to a later exact name.
        {{lens("a", "Dog Faces"), lens("b", "dog face")}, "Dog Face", "b"},
        // Two prefixes tie: the earlier wins.
        {{lens("a", "Dog one"), lens("b", "Dog two")}, "dog", "a"},
        // Containment (0.8) loses to a later prefix (0.9).
        {{lens("a", "hot dog"), lens("b", "dog house")}, "dog", "b"},
        // The typed text may be the longer one.
        {{lens("a", "dog")}, "doggy style", "a"},
        // Distance 3 of 7 (0.571) is found, 4 of 8 (0.5) is not.
        {{lens("a", "abcdefg")}, "abcdxyz", "a"},
        {{lens("a", "abcdefgh")}, "abcdwxyz", std::nullopt},
        // Accents count as one character each: distance 2 of 6.
        {{lens("a", "\xC3\xA9t\xC3\xA9 xx")}, "\xC3\x89T\xC3\x89 yy", "a"},
        // Two changed accented letters: 2 of 6 characters (0.67) is found;
        // counted in bytes it would be 4 of 8 (0.5) and missed.
        {{lens("a", "abcd\xC3\xA9\xC3\xA9")}, "abcdxx", "a"},
        // Full lower-casing, not only A to Z.
        {{lens("a", "\xC3\x89T\xC3\x89")}, "\xC3\xA9t\xC3\xA9", "a"},
        // Hidden groups, missing groups and hidden overrides are never found.
        {{lens("a", "Dog", "hid"), lens("b", "Dog", "none")}, "dog", std::nullopt},
    };
    for (const auto& k : cases) EXPECT_EQ(found(c, k.catalog, k.typed), k.want) << k.typed;

    LensesConfig hidden = groups();
    hidden.overrides = {{"a", "g", std::nullopt, true, std::nullopt}};
    EXPECT_EQ(found(hidden, {lens("a", "Dog")}, "dog"), std::nullopt);
    auto r = match_lens_by_name(c, {lens("a", "Dog Face")}, "dog face");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->price, 10u);
    EXPECT_EQ(r->display_name, "Dog Face");
}

TEST(LensDisplayName, OverrideThenCatalogueThenId) {
    LensesConfig c = groups();
    c.overrides = {{"o", "g", std::nullopt, true, "Own"},
                   {"s", "g", std::nullopt, false, "  "},
                   {"two", "g", std::nullopt, false, std::nullopt},
                   {"two", "g", std::nullopt, false, "Later"}};
    const std::vector<LensCatalogEntry> catalog = {lens("o", "Cat"), lens("s", "Cat S"), lens("sp", "   "),
                                                   lens("two", "Two", "hid")};
    EXPECT_EQ(lens_display_name(c, catalog, "o"), "Own");  // hidden still named
    EXPECT_EQ(lens_display_name(c, catalog, "s"), "Cat S");
    EXPECT_EQ(lens_display_name(c, catalog, "sp"), "sp");
    EXPECT_EQ(lens_display_name(c, catalog, "two"), "Two");
    EXPECT_EQ(lens_display_name(c, catalog, "missing"), "missing");
}

TEST(HubLensLists, CatalogueEntriesTakeOnlyHttpsPictures) {
    LensesConfig c = groups();
    std::vector<LensCatalogEntry> catalog = {
        {"a", "g", "A", "https://icon", "https://preview"}, {"b", "g", "B", "https://icon", ""},
        {"c", "g", "C", "", "http://x"}, {"d", "g", "D", "", "HTTPS://x"},
        {"e", "g", "E", "", "https://"}, {"f", "hid", "F", "", ""}};
    auto list = hub_lens_catalog_entries(c, catalog);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], (HubLensEntry{"a", "g", "Group", "A", "https://preview"}));
    EXPECT_EQ(list[1].preview_url, "https://icon");
    EXPECT_EQ(list[2].preview_url, "");
    EXPECT_EQ(list[3].preview_url, "");
    EXPECT_EQ(list[4].preview_url, "https://");
    EXPECT_EQ(write_json_text(list[0]),
              R"({"id":"a","groupId":"g","category":"Group","name":"A","previewUrl":"https://preview"})");
}

TEST(HubLensLists, CommandsListedWithTheirKindsAndLeftOut) {
    LensesConfig c = groups();
    c.generic.duration_ms = 1999;
    c.generic.price = 3;
    c.folders = {{"fld_a", "", {}, false}, {"fld_b", "Folder B", {}, false}};
    const auto command = [](std::string trigger, LensPick pick) {
        LensCommand k;
        k.enabled = true;
        k.trigger = std::move(trigger);
        k.pick = std::move(pick);
        k.price = 5;
        k.duration_ms = 8000;
        return k;
    };
    LensCommand sub = command("sub", {});
    sub.permission = CommandPermission::subscriber;
    LensCommand off = command("off", {});
    off.enabled = false;
    c.commands = {sub,
                  off,
                  command("  ", {}),
                  command("nofolder", {LensPickKind::random_category, "", "fld_none"}),
                  command("folder", {LensPickKind::random_category, "", "fld_b"}),
                  command("unnamed", {LensPickKind::random_category, "", "fld_a"}),
                  command("missing", {LensPickKind::random_category, "", "nogroup"}),
                  command("hidden", {LensPickKind::random_category, "", "hid"}),
                  command("group", {LensPickKind::random_category, "", "g"}),
                  command("one", {LensPickKind::specific, "L", ""}),
                  command("gone", {LensPickKind::specific, "nope", ""})};
    const std::vector<LensCatalogEntry> catalog = {{"L", "g", "Lens", "", "https://p"}};
    std::vector<std::string> texts;
    for (const auto& e : hub_lens_command_entries(c, catalog)) texts.push_back(write_json_text(e));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         R"({"kind":"generic","trigger":"!lens","price":3,"cooldownSeconds":0,"durationSeconds":1})",
                         R"({"kind":"random","trigger":"!folder","price":5,"cooldownSeconds":0,"durationSeconds":8,"category":"Folder B"})",
                         R"({"kind":"random","trigger":"!unnamed","price":5,"cooldownSeconds":0,"durationSeconds":8})",
                         R"({"kind":"random","trigger":"!missing","price":5,"cooldownSeconds":0,"durationSeconds":8})",
                         R"({"kind":"random","trigger":"!group","price":5,"cooldownSeconds":0,"durationSeconds":8,"category":"Group"})",
                         R"({"kind":"specific","trigger":"!one","price":5,"cooldownSeconds":0,"durationSeconds":8,"lens":{"id":"L","groupId":"g","category":"Group","name":"Lens","previewUrl":"https://p"}})"}));
    // The value form leaves the absent ones out too.
    auto value = to_json_value(hub_lens_command_entries(c, catalog)[0]);
    EXPECT_FALSE(value.contains("category"));
    EXPECT_FALSE(value.contains("lens"));
    // No specific command while the catalogue is empty.
    EXPECT_EQ(hub_lens_command_entries(c, {}).size(), 5u);
}

}  // namespace
}  // namespace qivo::lens
