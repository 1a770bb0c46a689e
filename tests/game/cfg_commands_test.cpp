// The config-tool commands through the front end's entry.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "game/cs2_launch.hpp"
#include "game/steam_locate.hpp"
#include "platform/registry.hpp"
#include "steam_tree.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;

TEST(CfgCommands, WriteReadBackUpAndRestoreThroughTheDispatcher) {
    testing::TempDir tmp;
    ::setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
    const fs::path steam = tmp / "Steam";
    const fs::path cfg = testing::install_game(steam, kCs2DefaultInstallDir);
    // XDG_DATA_HOME already points into the temp tree, so the backups made below land there and
    // not in the user's own data folder.
    testing::DispatchFixture f;
    f.install();

    // The game is on disk, but no registry names its Steam folder yet. That is an ok answer with
    // resolved false, not an error.
    auto unresolved = f.shell.invoke("cfg_status");
    ASSERT_TRUE(unresolved.ok) << unresolved.json;
    EXPECT_EQ(unresolved.json, R"({"resolved":false,"path":null,"autoexecExists":false,"qivoInstalled":false})");

    auto reg = std::make_shared<platform::HeadlessRegistry>();
    reg->set(platform::Hive::CurrentUser, kSteamRegistryKey, kSteamPathValue, steam.string());
    // Stored under the interface type rather than the headless one. The commands below find the
    // game through it, with no second install().
    f.app->states().put<platform::Registry>(reg);

    // A missing qivo.cfg reads as null, not as a failure.
    EXPECT_EQ(f.shell.invoke("read_qivo_cfg").json, "null");
    // In this raw string \r\n are JSON escapes. They reach the file as real CR LF bytes, which the
    // read after the restore compares.
    auto written = f.shell.invoke("write_qivo_cfg", R"({"contents":"fps_max 0\r\n"})");
    ASSERT_TRUE(written.ok) << written.json;
    EXPECT_EQ(written.json, R"({"path":")" + (cfg / "qivo.cfg").string() + R"(","restartRequired":true})");
    EXPECT_EQ(f.shell.invoke("read_qivo_cfg").json, R"("fps_max 0\r\n")");
    auto missing = f.shell.invoke("write_qivo_cfg", "{}");
    EXPECT_FALSE(missing.ok);

    auto made = f.shell.invoke("backup_cfg_folder");
    ASSERT_TRUE(made.ok) << made.json;
    auto listed = f.shell.invoke("list_cfg_backups");
    ASSERT_TRUE(listed.ok) << listed.json;
    // The two files are qivo.cfg and autoexec.cfg, both in place after the write. The text is
    // searched because the write takes a backup of its own beforehand, which may be listed too.
    EXPECT_NE(listed.json.find(R"("fileCount":2)"), std::string::npos) << listed.json;

    testing::write_file(cfg / "qivo.cfg", "changed");
    // The folder name holds the second of the backup, which the test can't know, so it is taken
    // from the answer.
    const std::string dir = nlohmann::json::parse(made.json).at("dir");
    EXPECT_EQ(fs::path(dir).parent_path(), tmp / "xdg" / f.shell.identifier() / "backups");
    auto restored = f.shell.invoke("restore_cfg_backup", nlohmann::json{{"dir", dir}}.dump());
    ASSERT_TRUE(restored.ok) << restored.json;
    EXPECT_EQ(restored.json, "null");
    EXPECT_EQ(testing::read_file(cfg / "qivo.cfg"), "fps_max 0\r\n");

    // The cfg folder exists, so this is refused for where it lies and not for being missing.
    auto outside = f.shell.invoke("restore_cfg_backup", R"({"dir":")" + cfg.string() + R"("})");
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.json, R"("Refusing to restore from outside the backups folder.")");

    // Clearing removes qivo.cfg but leaves autoexec.cfg behind without its block, hence
    // autoexecExists true beside qivoInstalled false.
    ASSERT_TRUE(f.shell.invoke("clear_qivo_cfg").ok);
    EXPECT_EQ(f.shell.invoke("cfg_status").json,
              R"({"resolved":true,"path":")" + cfg.string() + R"(","autoexecExists":true,"qivoInstalled":false})");
    EXPECT_EQ(f.shell.invoke("cfg_manual_info").json,
              R"({"path":")" + (cfg / "qivo.cfg").string() + R"(","autoexecLine":"exec qivo"})");
}

TEST(CfgCommands, LaunchStatusAndLaunchWithoutSteam) {
    testing::TempDir tmp;
    testing::DispatchFixture f;
    f.install();
    auto reg = std::make_shared<platform::HeadlessRegistry>();
    // The registry names a Steam folder that is never created, so a registry value alone must not
    // count as Steam being found.
    reg->set(platform::Hive::CurrentUser, kSteamRegistryKey, kSteamPathValue, (tmp / "Steam").string());
    f.app->states().put<platform::Registry>(reg);

    auto status = f.shell.invoke("cs2_launch_status");
    ASSERT_TRUE(status.ok) << status.json;
    EXPECT_NE(status.json.find(R"("steamFound":false)"), std::string::npos) << status.json;
    EXPECT_NE(status.json.find(R"("launchOptions":"","consoleLogging":false})"), std::string::npos) << status.json;

    ::setenv("PATH", (tmp / "bin").c_str(), 1);  // no Steam launcher to fall back on
    auto launched = f.shell.invoke("launch_cs2");
    EXPECT_FALSE(launched.ok);
    // Error texts also come back as JSON, so the expected text needs its quotes.
    EXPECT_EQ(launched.json, "\"" + std::string(kNoSteamExeText) + "\"");
    EXPECT_NE(launched.json.find("(steam)"), std::string::npos) << "the launcher this platform runs";
}

}  // namespace
}  // namespace qivo::game
