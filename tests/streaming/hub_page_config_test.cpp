// The hub page configuration: its defaults and byte-stable text, which
// commands it lists and how, the feature flags that switch panels, the lens
// block's order, cut and camera rule, with the configuration in the
// streaming state's cache and the settings in a real file.
#include "streaming/hub/page_config.hpp"

#include <gtest/gtest.h>

#include "app/remote_config.hpp"
#include "engine_fixture.hpp"
#include "lens/lens_hub.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/lens_catalog.hpp"

namespace qivo::streaming::hub {
namespace {

using nlohmann::json;

// The name is "n" plus the id, so id "b" appears later as label "nb" and trigger "!nb". The
// expected JSON repeats the fixed price 5, cooldown 12 and vip permission, so change them
// together.
config::ChatCommand chat_command(std::string id, bool enabled, std::optional<std::string> builtin,
                                 std::optional<std::string> action) {
    config::ChatCommand c;
    c.id = id;
    c.name = "n" + id;
    c.enabled = enabled;
    c.builtin = std::move(builtin);
    c.action = std::move(action);
    c.price = 5;
    c.cooldown_seconds = 12;
    c.permission = config::CommandPermission::vip;
    return c;
}

class HubPageConfigTest : public engine::EngineFixture {
protected:
    // load_feature_flags takes no app object, so a flag switched off in one test could outlive it.
    // Putting all five back here also works when a test stops early at a failed assertion;
    // flags_on_ is still alive because members are destroyed after this body runs.
    ~HubPageConfigTest() override { app::load_feature_flags(json{{"feature_flags", flags_on_}}); }

    template <class Edit>
    void edit(Edit e) {
        // The effective configuration already holds earlier edits, so successive edits add up.
        // Reading and changing happen on a local value before the lock is taken; the mutex covers
        // just the store into the cache.
        auto cfg = engine::engine_effective_config(app_);
        e(cfg);
        std::lock_guard lock(state_->config_cache.mu);
        state_->config_cache.value = std::move(cfg);
    }
    json page() { return build_hub_page_config(app_, engine::engine_effective_config(app_)); }
    void flags(const json& values) { app::load_feature_flags(json{{"feature_flags", values}}); }

    json flags_on_ = {{"hub_reactions", true}, {"hub_momentum", true}, {"hub_recap", true},
                      {"hub_lenses", true},    {"lenses", true}};
};

TEST_F(HubPageConfigTest, DefaultsAndStableText) {
    auto out = page();
    EXPECT_EQ(out["leaderboardWindow"], "alltime");
    EXPECT_EQ(out["leaderboardShow"], "both");
    EXPECT_EQ(out["theme"]["accentHue"], nullptr);
    EXPECT_EQ(out["socials"], (json{{"twitch", nullptr}, {"kick", nullptr}}));
    EXPECT_FALSE(out["lenses"]["camOnline"]) << "no lens hub";
    EXPECT_EQ(out.dump(), page().dump());

    // An empty window counts as unset and falls back to "alltime", while "top" replaces the
    // default "both".
    store()->set("hud", json{{"boardLeaderboard", {{"lbWindow", ""}, {"lbShow", "top"}}}});
    put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}, {"login", "ann"}}}});
    edit([](config::StreamingConfig& c) {
        c.hub.theme.accent_hue = 210.5;
        // The seventh value is the enabled flag: m1 has false and disappears from customModules,
        // m2 has true and is listed without that flag.
        c.hub.custom_modules = {{"m1", "text", "T", "x", "", "", false, 0}, {"m2", "link", "L", "", "u", "c", true, 3}};
        c.hub.sections.at(1).enabled = false;
    });
    out = page();
    EXPECT_EQ(out["leaderboardWindow"], "alltime");
    EXPECT_EQ(out["leaderboardShow"], "top");
    EXPECT_EQ(out["socials"]["twitch"], "ann");
    EXPECT_EQ(out["theme"]["accentHue"], 210.5);
    EXPECT_EQ(out["customModules"], json::parse(R"([{"color":"c","id":"m2","kind":"link","order":3,"text":"",
        "title":"L","url":"u"}])"));
    // Unlike a disabled module, a disabled section keeps its place and is reported with enabled
    // false, so the count stays at nine.
    EXPECT_EQ(out["sections"].size(), 9u);
    EXPECT_EQ(out["sections"][1], (json{{"id", "betting"}, {"enabled", false}, {"order", 1}}));
}

TEST_F(HubPageConfigTest, CommandListVisibilityAndKinds) {
    edit([](config::StreamingConfig& c) {
        c.tickets.currency_name = "coins";
        // b has both a builtin and an action and is listed as "effect", so the action wins; c has
        // just the builtin and becomes "builtin"; d has neither and becomes "custom".
        c.commands.list = {chat_command("a", false, std::nullopt, std::nullopt),
                           chat_command("b", true, "clip", "fx1"),
                           chat_command("c", true, "clip", std::nullopt),
                           chat_command("d", true, std::nullopt, std::nullopt),
                           chat_command("e", true, std::nullopt, std::nullopt)};
        // An override can hide a command but not revive one: a stays out despite true because it
        // is disabled, while the enabled e is dropped by false. The g3 entry added below works the
        // same way for a GIPHY command.
        c.hub.command_web_overrides = {{"a", true}, {"e", false}, {"d", true}};
        alerts::GiphyCommand search;
        search.id = "g1";
        search.enabled = true;
        search.trigger = "gif";
        search.price = 3;
        alerts::GiphyCommand pool = search;
        pool.id = "g2";
        pool.trigger = "pool";
        // A term_pool command is listed with needsTerm false, while g1, left at the default pick
        // kind, gets true.
        pool.pick.kind = alerts::GiphyPickKind::term_pool;
        alerts::GiphyCommand hidden = search;
        hidden.id = "g3";
        alerts::GiphyCommand off = search;
        off.id = "g4";
        off.enabled = false;
        c.giphy.commands = {search, pool, hidden, off};
        c.hub.command_web_overrides["g3"] = false;
    });
    const json expected = json::parse(R"([
        {"cooldownSeconds":12,"cost":5,"currencyName":"coins","description":"","id":"b","kind":"effect","label":"nb",
         "needsTerm":false,"permission":"vip","trigger":"!nb"},
        {"cooldownSeconds":12,"cost":5,"currencyName":"coins","description":"","id":"c","kind":"builtin","label":"nc",
         "needsTerm":false,"permission":"vip","trigger":"!nc"},
        {"cooldownSeconds":12,"cost":5,"currencyName":"coins","description":"","id":"d","kind":"custom","label":"nd",
         "needsTerm":false,"permission":"vip","trigger":"!nd"},
        {"cooldownSeconds":0,"cost":3,"currencyName":"coins","description":"","id":"g1","kind":"giphy","label":"gif",
         "needsTerm":true,"permission":"everyone","trigger":"!gif"},
        {"cooldownSeconds":0,"cost":3,"currencyName":"coins","description":"","id":"g2","kind":"giphy","label":"pool",
         "needsTerm":false,"permission":"everyone","trigger":"!pool"}])");
    EXPECT_EQ(page()["commands"], expected);
    EXPECT_EQ(call("streaming_hub_catalog"), "ok " + expected.dump());
}

TEST_F(HubPageConfigTest, FeatureFlagsSwitchPanelsButKeepTheirData) {
    edit([](config::StreamingConfig& c) {
        c.hub.lenses.enabled = true;
        c.lenses.categories = {{"g", "G", 5, false, false}};
    });
    lens::sync_lens_catalog(app_, {{"l1", "g", "One", "", "https://p/1.png"}});
    auto on = page();
    EXPECT_TRUE(on["reactions"]["enabled"]);
    EXPECT_TRUE(on["momentumEnabled"]);
    EXPECT_TRUE(on["recapEnabled"]);
    EXPECT_TRUE(on["lenses"]["enabled"]);

    for (const char* flag : {"hub_reactions", "hub_momentum", "hub_recap", "hub_lenses", "lenses"}) {
        // A fresh copy on each pass leaves exactly one flag off, so a changed panel can be traced
        // to that flag.
        json f = flags_on_;
        f[flag] = false;
        flags(f);
        auto off = page();
        EXPECT_EQ(off["reactions"]["enabled"], std::string(flag) != "hub_reactions") << flag;
        EXPECT_EQ(off["momentumEnabled"], std::string(flag) != "hub_momentum") << flag;
        EXPECT_EQ(off["recapEnabled"], std::string(flag) != "hub_recap") << flag;
        // Both "hub_lenses" and "lenses" contain the text "lenses", so switching off either must
        // disable the lens panel, and the other three flags must not.
        EXPECT_EQ(off["lenses"]["enabled"], std::string(flag).find("lenses") == std::string::npos) << flag;
        EXPECT_EQ(off["reactions"]["emotes"], on["reactions"]["emotes"]) << flag;
        EXPECT_EQ(off["lenses"]["catalog"], on["lenses"]["catalog"]) << flag;
    }
    // The flags go back on first, so the false below can come from the configuration alone and not
    // from the loop's last pass.
    flags(flags_on_);
    edit([](config::StreamingConfig& c) { c.lenses.enabled = false; });
    EXPECT_FALSE(page()["lenses"]["enabled"]);
}

TEST_F(HubPageConfigTest, LensListSortedCaseFoldedCutAtSixtyAndCameraRule) {
    edit([](config::StreamingConfig& c) { c.lenses.categories = {{"gb", "b", 5, false, false}, {"ga", "A", 5, false, false}}; });
    std::vector<lens::LensCatalogEntry> entries = {{"l1", "gb", "beta", "", "https://p/1.png"},
                                                   {"l2", "gb", "Alpha", "", "http://p/2.png"},
                                                   {"l3", "ga", "zed", "", "HTTPS://P/3.PNG"}};
    // The catalogue order l1, l2, l3 comes out reversed: category label "A" sorts before "b", so
    // l3 leads although its name is "zed", and within "b" the name "Alpha" precedes "beta".
    lens::sync_lens_catalog(app_, entries);
    auto block = page()["lenses"];
    std::vector<std::string> order;
    for (const auto& e : block["catalog"]) order.push_back(e["id"].get<std::string>() + "=" + e["previewUrl"].get<std::string>());
    EXPECT_EQ(order, (std::vector<std::string>{"l3=", "l2=", "l1=https://p/1.png"}));
    EXPECT_FALSE(block["truncated"]);

    edit([](config::StreamingConfig& c) { c.lenses.categories = {{"ga", "A", 5, false, false}}; });
    // These are the two sides of the limit: 60 entries fit with truncated false, 61 give 60 with
    // truncated true.
    for (std::size_t n : {60u, 61u}) {
        entries.clear();
        // Every entry has the same category and name, so the sort must be stable for index 59 to
        // remain x59; with 61 entries, x60 is the one cut.
        for (std::size_t i = 0; i < n; ++i) entries.push_back({"x" + std::to_string(i), "ga", "n", "", ""});
        lens::sync_lens_catalog(app_, entries);
        block = page()["lenses"];
        EXPECT_EQ(block["catalog"].size(), 60u) << n;
        EXPECT_EQ(block["truncated"], n == 61) << n;
        EXPECT_EQ(block["catalog"][59]["id"], "x59") << "equal keys keep the catalogue's order";
    }

    auto hub = lens::new_lens_hub("tok", false, clock_);
    app_.states().put(hub);
    hub->clients = 2;
    hub->relay_sources = 2;
    // Two clients and two relay sources do not put the camera online; a single viewer does.
    EXPECT_FALSE(page()["lenses"]["camOnline"]);
    hub->viewers = 1;
    EXPECT_TRUE(page()["lenses"]["camOnline"]);
}

}  // namespace
}  // namespace qivo::streaming::hub
