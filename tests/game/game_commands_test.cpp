// The game link's commands through the front end's entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "platform/registry.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

TEST(GameCommands, StatusAndStateNeedTheGameLink) {
    testing::DispatchFixture f;
    f.install();
    // Until a GsiShared is among the app's states, both commands must answer with an error that
    // names the missing type rather than crash.
    for (const char* name : {"gsi_status", "get_active_gsi"}) {
        auto answer = f.shell.invoke(name);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_NE(answer.json.find("GsiShared"), std::string::npos) << name << ": " << answer.json;
    }

    auto gsi = std::make_shared<GsiShared>("t", 42775, false);
    f.app->states().put(gsi);
    auto status = f.shell.invoke("gsi_status");
    ASSERT_TRUE(status.ok) << status.json;
    // lastSeenMs is null and not 0, as no post has arrived yet.
    EXPECT_EQ(status.json, R"({"connected":false,"port":42775,"lastSeenMs":null})");
    {
        // The state is shared and guarded by state_mu. The lock ends with this block, before the
        // command below is invoked, so a command that takes the same lock does not wait for its
        // own caller.
        std::lock_guard lock(gsi->state_mu);
        *gsi->state = nlohmann::json::parse(R"({"round":{"phase":"live"},"map":{"name":"de_nuke"}})");
    }
    auto state = f.shell.invoke("get_active_gsi");
    ASSERT_TRUE(state.ok);
    // The members come back sorted by name, map before round, although they were set the other way
    // round.
    EXPECT_EQ(state.json, R"({"map":{"name":"de_nuke"},"round":{"phase":"live"}})");
}

TEST(GameCommands, IntegrationFileThroughTheRegisteredRegistry) {
    testing::TempDir steam;
    auto cfg = steam / "steamapps/common/Counter-Strike Global Offensive/game/csgo/cfg";
    std::filesystem::create_directories(cfg);
    testing::DispatchFixture f;
    f.install();
    auto reg = std::make_shared<platform::HeadlessRegistry>();
    reg->set(platform::Hive::CurrentUser, "Software\\Valve\\Steam", "SteamPath", steam.path().string());
    // The type is spelled out so that the entry is stored under the interface; without it the
    // template would deduce HeadlessRegistry from the pointer.
    f.app->states().put<platform::Registry>(reg);
    // The port here is 1234 on purpose: the manual text checked below must still name 42775.
    f.app->states().put(std::make_shared<GsiShared>("abc", 1234, false));

    EXPECT_EQ(f.shell.invoke("gsi_config_present").json, "false");
    auto installed = f.shell.invoke("install_gsi_config");
    ASSERT_TRUE(installed.ok) << installed.json;
    EXPECT_NE(installed.json.find(R"("installed":true)"), std::string::npos);
    EXPECT_EQ(f.shell.invoke("gsi_config_present").json, "true");
    auto info = f.shell.invoke("gsi_manual_install_info");
    ASSERT_TRUE(info.ok);
    EXPECT_NE(info.json.find("42775"), std::string::npos) << "the file names the preferred port";
    // Removing the file through the command has to bring the presence check back to false, which
    // closes the round from absent to installed to absent.
    EXPECT_TRUE(f.shell.invoke("uninstall_gsi_config").ok);
    EXPECT_EQ(f.shell.invoke("gsi_config_present").json, "false");
}

}  // namespace
}  // namespace qivo::game
