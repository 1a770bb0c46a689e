// The lens catalogue (memory, the settings file, merging) and the price
// groups seeded from the remote list.
#include "streaming/engine/lens_catalog.hpp"

#include "lens_fixture.hpp"

namespace qivo::lens {
namespace {

using nlohmann::json;
using testing_support::LensAppFixture;

class LensCatalogTest : public LensAppFixture {
protected:
    void store_raw(const json& value) {
        store()->set(kLensCatalogCacheKey, value);
        ASSERT_TRUE(store()->save());
    }
    LensesConfig with_groups(std::initializer_list<const char*> groups) {
        LensesConfig lenses;
        for (const char* g : groups) lenses.categories.push_back({g, g, std::nullopt, false, false});
        return lenses;
    }
};

TEST_F(LensCatalogTest, LoadKeepsTheFirst512StoredEntriesAndStampsTheirTime) {
    json entries = json::array();
    for (int i = 0; i < 600; ++i) entries.push_back({{"id", "l" + std::to_string(i)}, {"groupId", "g"}});
    store_raw({{"entries", entries}, {"syncedAt", 1234}});
    auto loaded = load_lens_catalog(app_);
    ASSERT_EQ(loaded.size(), 512u);
    EXPECT_EQ(loaded.front().id, "l0");
    EXPECT_EQ(loaded.back().id, "l511");
    EXPECT_EQ(state_->lens_catalog.synced_at.load(), 1234);
    EXPECT_EQ(cached().size(), 512u);
}

TEST_F(LensCatalogTest, StampIsAtLeastOneAndTheArrayFormReads) {
    store_raw(json::array({json::array({json{{"id", "a"}, {"groupId", "g"}}}), -5}));
    EXPECT_EQ(ids(load_lens_catalog(app_)), (std::vector<std::string>{"a"}));
    EXPECT_EQ(state_->lens_catalog.synced_at.load(), 1);
}

TEST_F(LensCatalogTest, UnusableStoredValuesReadAsNoCatalogueAndTheStoreIsNotReadAgain) {
    for (const json& bad : {json{{"entries", json::array()}, {"syncedAt", 5}},
                            json{{"entries", json::array({"x"})}},
                            json::array({json{{"id", "a"}}}),
                            json{{"entries", json::array({json{{"id", "a"}}})}, {"syncedAt", 1.5}}}) {
        state_->lens_catalog.synced_at.store(0);
        store_raw(bad);
        EXPECT_TRUE(load_lens_catalog(app_).empty()) << bad.dump();
        EXPECT_EQ(state_->lens_catalog.synced_at.load(), -1) << bad.dump();
    }
    // Now a usable value is stored, but the stamp says the store was read.
    store_raw({{"entries", json::array({json{{"id", "a"}, {"groupId", "g"}}})}, {"syncedAt", 9}});
    EXPECT_TRUE(load_lens_catalog(app_).empty());
    // Until a sync fills the cache.
    set_config(config_with(with_groups({"g"})));
    sync_lens_catalog(app_, {entry("b", "g")});
    EXPECT_EQ(ids(load_lens_catalog(app_)), (std::vector<std::string>{"b"}));
}

TEST_F(LensCatalogTest, SyncTrimsDropsBlanksAndKeepsTheFirstOfAnId) {
    set_config(config_with(with_groups({"g1", "g2"})));
    clock_.advance(std::chrono::seconds(0));
    sync_lens_catalog(app_, {{" a ", " g1 ", " A lens ", " i ", " p "}, entry("a", "g2"), entry("", "g3"),
                             entry("b", "  ")});
    auto list = load_lens_catalog(app_);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (LensCatalogEntry{"a", "g1", "A lens", "i", "p"}));
    const std::int64_t now = unix_now_secs(clock_);
    EXPECT_EQ(state_->lens_catalog.synced_at.load(), now);
    // Stored as {"entries","syncedAt"}.
    auto stored = store()->get(kLensCatalogCacheKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->dump(),
              R"({"entries":[{"groupId":"g1","iconUrl":"i","id":"a","name":"A lens","previewImageUrl":"p"}],"syncedAt":)" +
                  std::to_string(now) + "}");
}

TEST_F(LensCatalogTest, SyncReplacesReportedGroupsAndKeepsOtherConfiguredOnes) {
    set_config(config_with(with_groups({"g1", "g2"})));
    store_raw({{"entries", json::array({json{{"id", "old1"}, {"groupId", "g1"}}, json{{"id", "old2"}, {"groupId", "g2"}},
                                        json{{"id", "old3"}, {"groupId", "g3"}}})},
               {"syncedAt", 7}});
    sync_lens_catalog(app_, {entry("new1", "g1"), entry("new1b", "g1")});
    EXPECT_EQ(ids(load_lens_catalog(app_)), (std::vector<std::string>{"new1", "new1b", "old2"}));

    // An empty report keeps only configured groups' lenses.
    set_config(config_with(with_groups({"g2"})));
    sync_lens_catalog(app_, {});
    EXPECT_EQ(ids(load_lens_catalog(app_)), (std::vector<std::string>{"old2"}));
    EXPECT_TRUE(state_->lens_catalog.sync_counted.load());
}

TEST_F(LensCatalogTest, AnEmptyResultIsNotCountedAndAFullReportStopsAt512) {
    set_config(config_with(with_groups({"g"})));
    sync_lens_catalog(app_, {});
    EXPECT_FALSE(state_->lens_catalog.sync_counted.load());
    std::vector<LensCatalogEntry> many;
    for (int i = 0; i < 700; ++i) many.push_back(entry("l" + std::to_string(i), "g"));
    sync_lens_catalog(app_, many);
    EXPECT_EQ(load_lens_catalog(app_).size(), 512u);
    EXPECT_TRUE(state_->lens_catalog.sync_counted.load());
}

TEST_F(LensCatalogTest, RefreshDropsLensesOfGoneGroupsAndWritesOnlyThen) {
    store_raw({{"entries", json::array({json{{"id", "a"}, {"groupId", "g1"}}, json{{"id", "b"}, {"groupId", "g2"}}})},
               {"syncedAt", 40}});
    auto path = store()->path();
    refresh_lens_catalog_cache(app_, {{"g1", "", std::nullopt, false, false}, {"g2", "", std::nullopt, false, false}});
    // Nothing dropped: the stored value is untouched (a marker shows it).
    store()->set("marker", 1);
    refresh_lens_catalog_cache(app_, {{"g1", "", std::nullopt, false, false}, {"g2", "", std::nullopt, false, false}});
    auto on_disk = json::parse(*testing::read_file(path));
    EXPECT_FALSE(on_disk.contains("marker"));

    refresh_lens_catalog_cache(app_, {{"g2", "", std::nullopt, false, false}});
    EXPECT_EQ(ids(load_lens_catalog(app_)), (std::vector<std::string>{"b"}));
    on_disk = json::parse(*testing::read_file(path));
    EXPECT_EQ(on_disk["lensesCatalogCache"]["syncedAt"], 40);
    EXPECT_EQ(on_disk["lensesCatalogCache"]["entries"].size(), 1u);
    EXPECT_EQ(state_->lens_catalog.synced_at.load(), 40);
}

// ------------------------------------------------------------ price groups

std::vector<LensCategory> seeded(LensesConfig lenses) {
    seed_lens_categories(lenses);
    return lenses.categories;
}

const LensCategory kStarter{"92386888-cff3-4cad-b0a6-7238f9c27d33", "Starter", 50, false, false};

TEST_F(LensCatalogTest, UnreadableRemoteGroupsFallBackToTheStarterGroup) {
    EXPECT_EQ(kDefaultLensGroupsText.size(), 87u);
    for (const char* text : {"not json", R"({"groupId":"g"})", R"([{"groupId":"g"}]x)",
                             R"([{"groupId":"g","name":"a","name":"b"}])", R"([{"groupId":"fld_x"},{"groupId":" fld_y"}])",
                             R"([{"groupId":"g","hidden":null}])"}) {
        set_groups_text(text);
        EXPECT_EQ(seeded({}), (std::vector<LensCategory>{kStarter})) << text;
    }
    set_groups_text(" \n[{\"groupId\":\"g\",\"name\":\"G\"}]\t");
    EXPECT_EQ(seeded({}), (std::vector<LensCategory>{{"g", "G", std::nullopt, false, false}}));
}

TEST_F(LensCatalogTest, SeedingRenamesRepricesAddsAndRemovesOnlyNonCustomGroups) {
    LensesConfig lenses;
    lenses.categories = {{"keep", "Old", 5, true, false},
                         {"mine", "Mine", 7, false, true},
                         {"gone", "Gone", 1, false, false},
                         {"blank", "Name stays", 9, false, false}};
    set_groups_text(R"([{"groupId":"keep","name":" New ","defaultPrice":2000000,"hidden":true,"custom":true},
                        {"groupId":"mine","name":"Theirs","defaultPrice":1},
                        {"groupId":"blank","name":"  "},
                        {"groupId":" added ","name":" Added ","defaultPrice":3}])");
    EXPECT_EQ(seeded(lenses), (std::vector<LensCategory>{{"keep", "New", 1000000, true, false},
                                                         {"mine", "Mine", 7, false, true},
                                                         {"blank", "Name stays", std::nullopt, false, false},
                                                         {"added", "Added", 3, false, false}}));

    set_groups_text(R"([{"groupId":"  "},{"groupId":""}])");
    EXPECT_EQ(seeded(lenses), (std::vector<LensCategory>{{"mine", "Mine", 7, false, true}}));
}

TEST_F(LensCatalogTest, RemovingAGroupDropsItsOverridesAndBlanksPicksNamingIt) {
    LensesConfig lenses;
    lenses.categories = {{"g", "G", 1, false, false}, {"h", "H", 1, false, false}};
    lenses.overrides = {{"l1", "g", 3, false, std::nullopt}, {"l2", "h", 4, false, std::nullopt}};
    LensCommand command;
    command.pick = {LensPickKind::specific, "l1", "g"};
    lenses.commands = {command};
    LensCs2Trigger cs2;
    cs2.pick = {LensPickKind::random_category, "", "g"};
    lenses.cs2_triggers = {cs2};
    LensManualTrigger manual;
    manual.pick = {LensPickKind::random_category, "", "h"};
    lenses.manual_triggers = {manual};
    set_groups_text(R"([{"groupId":"h","name":"H"}])");
    seed_lens_categories(lenses);
    ASSERT_EQ(lenses.overrides.size(), 1u);
    EXPECT_EQ(lenses.overrides[0].lens_id, "l2");
    EXPECT_EQ(lenses.commands[0].pick, (LensPick{LensPickKind::specific, "l1", ""}));
    EXPECT_EQ(lenses.cs2_triggers[0].pick.group_id, "");
    EXPECT_EQ(lenses.manual_triggers[0].pick.group_id, "h");
}

TEST(LensResolveEntry, GroupsOverridesPricesAndNames) {
    LensesConfig lenses;
    lenses.categories = {{"g", "G", 40, false, false}, {"hid", "Hidden", 1, true, false}, {"big", "", 4000000, false, false}};
    lenses.overrides = {{"hidden", "g", std::nullopt, true, std::nullopt},
                        {"free", "other", 0, false, "   "},
                        {"named", "g", std::nullopt, false, "Own"},
                        {"named", "g", 9, false, "Second"}};
    struct Case {
        LensCatalogEntry entry;
        std::optional<ResolvedLens> want;
    };
    const Case cases[] = {
        {{"plain", "g", "Plain", "", ""}, ResolvedLens{{"plain", "g", "Plain", "", ""}, 40, "Plain"}},
        {{"x", "hid", "X", "", ""}, std::nullopt},
        {{"x", "nogroup", "X", "", ""}, std::nullopt},
        {{"hidden", "g", "H", "", ""}, std::nullopt},
        {{"free", "g", "Free", "", ""}, ResolvedLens{{"free", "g", "Free", "", ""}, 0, "Free"}},
        {{"named", "g", "", "", ""}, ResolvedLens{{"named", "g", "", "", ""}, 40, "Own"}},
        {{"pricey", "big", "", "", ""}, ResolvedLens{{"pricey", "big", "", "", ""}, 1000000, ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_lens_entry(lenses, c.entry), c.want) << c.entry.id;
    EXPECT_EQ(write_json_text(*resolve_lens_entry(lenses, cases[0].entry)),
              R"({"reference":{"id":"plain","groupId":"g","name":"Plain","iconUrl":"","previewImageUrl":""},"price":40,"displayName":"Plain"})");
}

}  // namespace
}  // namespace qivo::lens
