// The game link's start-up against a real settings file in a temp folder.
#include "game/gsi_startup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/http_server.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/settings_store.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

using nlohmann::json;

// Starts the game link with different settings and compares what comes out in up to three places:
// the returned link, the GsiShared registered in the app's states and the "gsi" key in the store.
// Each start gets its own headless app, and a store, where there is one, lives in a fresh temp
// folder, so no token or port carries over. No server loop runs here, so a test that gets a link
// closes its listening descriptor itself. A new token is recognised by its form, 32 lower-case hex
// digits, which the stored "keepme" can never match.
bool is_token(const json& v) {
    // The type test must come first: get<std::string>() throws on a JSON value that is not a
    // string.
    if (!v.is_string() || v.get<std::string>().size() != 32) return false;
    for (char c : v.get<std::string>())
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TEST(GsiStartup, GsiKeyTable) {
    struct Case {
        const char* name;
        // nullopt leaves the key out of the store altogether, which is a different case from a key
        // with unusable members.
        std::optional<json> stored_gsi;
        std::optional<json> obs_lan;
        bool expect_new_token;
        bool expect_installed;
        bool expect_lan;
    } cases[] = {
        {"first start", std::nullopt, std::nullopt, true, false, false},
        {"empty token, extra members", json{{"token", ""}, {"installed", true}, {"port", 5000}, {"extra", 1}},
         std::nullopt, true, true, false},
        {"installed as text", json{{"token", "keepme"}, {"installed", "true"}}, std::nullopt, false, false, false},
        {"token not a text", json{{"token", 12}}, json{{"lanMode", "yes"}}, true, false, false},
        {"kept token, LAN on", json{{"token", "keepme"}, {"installed", true}}, json{{"lanMode", true}}, false, true,
         true},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        platform::HeadlessShell shell;
        app::App app(shell, *web::generate_context());
        auto store_path = dir / "qivo.json";
        auto store = platform::SettingsStore::load(store_path);
        if (c.stored_gsi) store->set("gsi", *c.stored_gsi);
        if (c.obs_lan) store->set("obsLan", *c.obs_lan);

        std::uint16_t preferred = testing::free_port();
        auto link = start_gsi_listener(app, store.get(), preferred);
        ASSERT_TRUE(link.has_value()) << c.name;
        ::close(link->listening_fd);

        auto written = store->get("gsi");
        ASSERT_TRUE(written.has_value()) << c.name;
        // Exactly port, installed and token: the "extra" member of the second case is dropped, and
        // its stored port 5000 gives way to the preferred one.
        EXPECT_EQ(written->size(), 3u) << c.name;
        EXPECT_EQ((*written)["port"], preferred) << c.name;
        // Only a JSON true counts as installed; the text "true" comes out as false.
        EXPECT_EQ((*written)["installed"], c.expect_installed) << c.name;
        EXPECT_EQ((*written)["token"], link->gsi->token) << c.name;
        if (c.expect_new_token)
            EXPECT_TRUE(is_token((*written)["token"])) << c.name;
        else
            EXPECT_EQ(link->gsi->token, "keepme") << c.name;
        EXPECT_EQ(link->gsi->lan_mode.load(), c.expect_lan) << c.name;
        // Compares pointers, so the app must hold the very object the link holds, not an equal
        // copy.
        EXPECT_EQ(app.states().get<GsiShared>(), link->gsi) << c.name;
        // Saved to the file too.
        auto reread = platform::SettingsStore::load(store_path)->get("gsi");
        EXPECT_EQ(reread, written) << c.name;
    }
}

TEST(GsiStartup, TakenPortGivesASystemPortButTheKeyKeepsThePreferredOne) {
    platform::HeadlessShell shell;
    app::App app(shell, *web::generate_context());
    // Port 0 lets the system pick a port. The holder stays open until the start-up call returns,
    // so the preferred port is taken throughout.
    auto holder = bind_listener("127.0.0.1", 0);
    ASSERT_TRUE(holder.has_value());
    std::uint16_t preferred = *local_port(*holder);
    testing::TempDir dir;
    auto store = platform::SettingsStore::load(dir / "qivo.json");
    auto link = start_gsi_listener(app, store.get(), preferred);
    ::close(*holder);
    ASSERT_TRUE(link.has_value());
    EXPECT_NE(link->gsi->port.load(), preferred);
    EXPECT_EQ(link->gsi->preferred_port, preferred);
    // The key and the link differ on purpose here: the key has the preferred port, link->gsi->port
    // the one really bound.
    EXPECT_EQ((*store->get("gsi"))["port"], preferred);
    ::close(link->listening_fd);
}

TEST(GsiStartup, BindFailureIsReportedAndLeavesNoGameLink) {
    testing::TempDir dir;
    platform::HeadlessShell shell;
    app::App app(shell, *web::generate_context());
    auto store = platform::SettingsStore::load(dir / "qivo.json");
    store->set("gsi", json{{"token", "keepme"}, {"installed", true}, {"extra", 1}});
    ::testing::internal::CaptureStderr();
    // The last argument replaces the real bind, so the failure and its text are the same on every
    // run.
    auto link = start_gsi_listener(app, store.get(), testing::free_port(),
                                   [](std::uint16_t, bool) -> Result<int> { return fail("Address in use (os error 98)"); });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(link.has_value());
    EXPECT_EQ(err, "Qivo GSI: could not bind listener: Address in use (os error 98)\n");
    EXPECT_EQ(app.states().get<GsiShared>(), nullptr);
    // A successful start leaves three members in the key, so a surviving "extra" shows that the
    // failed one never wrote it.
    EXPECT_EQ((*store->get("gsi"))["extra"], 1) << "the key is not rewritten";
}

TEST(GsiStartup, WithoutAStoreTheTokenIsNewAndNothingIsWritten) {
    platform::HeadlessShell shell;
    app::App app(shell, *web::generate_context());
    auto link = start_gsi_listener(app, nullptr, testing::free_port());
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(is_token(link->gsi->token));
    ::close(link->listening_fd);
}

}  // namespace
}  // namespace qivo::game
