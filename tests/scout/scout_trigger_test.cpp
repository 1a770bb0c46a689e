#include "scout/scout_trigger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../game/cfg_folder_fixture.hpp"
#include "../game/steam_tree.hpp"
#include "core/clock.hpp"
#include "game/steam_locate.hpp"
#include "platform/registry.hpp"
#include "support/scoped_env.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qivo::scout {
namespace {

namespace fs = std::filesystem;
using game::BackupPlace;
using qivo::testing::read_file;
using qivo::testing::write_file;

const std::string kBegin = "// >>> Qivo Scout BEGIN (managed \xE2\x80\x94 do not edit)";
const std::string kEnd = "// <<< Qivo Scout END";
const std::string kExecBlock = kBegin + "\nexec qivo_scout\n" + kEnd;
const std::string kBindBlock = kBegin + "\nbind \"tab\" \"+showscores\"\n" + kEnd;
const std::string kQivoBlock = "// >>> Qivo BEGIN (managed \xE2\x80\x94 do not edit)\nexec qivo\n// <<< Qivo END";

const std::string kRule(67, '=');
const std::string kExpectedScoutCfg =
    "// " + kRule + "\n" +
    "//  Qivo Team Scout \xE2\x80\x94 auto-refresh the live in-match roster.\n"
    "//  Fires `status` when you open the scoreboard (TAB) so Qivo reads the\n"
    "//  exact player list from console.log. `status` only prints names \xE2\x80\x94 it\n"
    "//  has ZERO effect on the game and is 100% VAC-safe. Managed by Qivo.\n"
    "// " + kRule + "\n" +
    "alias \"+tabscore\" \"+showscores; status\"\n"
    "alias \"-tabscore\" \"-showscores\"\n"
    "bind \"tab\" \"+tabscore\"\n"
    "echo \"[Qivo] Team Scout auto-status ready (TAB shows scoreboard + reads roster).\"\n";

TEST(ScoutBlock, MarkersAreExactBytes) {
    EXPECT_EQ(kScoutBlockBegin.size(), 49u);
    EXPECT_EQ(kScoutBlockBegin, kBegin);
    EXPECT_EQ(kScoutBlockEnd, kEnd);
}

// Each case: autoexec.cfg's text, then after an install and after an
// uninstall that follows on the install's result. A second install gives
// the same bytes as the first.
TEST(ScoutBlock, InstallAndUninstallChangeOnlyTheBlock) {
    struct Case {
        std::string name;
        std::string before;
        std::string installed;
        std::string uninstalled;
    };
    const Case cases[] = {
        {"empty file", "", kExecBlock + "\n", kBindBlock + "\n"},
        {"only white space", " \r\n\t\n", kExecBlock + "\n", kBindBlock + "\n"},
        {"a user line and three line feeds", "user\n\n\n", "user\n\n" + kExecBlock + "\n",
         "user\n\n" + kBindBlock + "\n"},
        {"bind block between user lines: only the content line changes", "a\r\n" + kBindBlock + "\r\nb",
         "a\r\n" + kExecBlock + "\r\nb", "a\r\n" + kBindBlock + "\r\nb"},
        {"block edited by hand is replaced whole", "a\n" + kBegin + "\nexec x\nfps_max 0\n" + kEnd + "\nb\n",
         "a\n" + kExecBlock + "\nb\n", "a\n" + kBindBlock + "\nb\n"},
        {"user lines after a lone begin marker stay", "a\n" + kBegin + "\nb\n",
         "a\n" + kBegin + "\nb\n\n" + kExecBlock + "\n", "a\n" + kBegin + "\nb\n\n" + kBindBlock + "\n"},
        {"a stale end marker first adds no second block", "a\n" + kEnd + "\nb\n" + kBindBlock + "\n",
         "a\n" + kEnd + "\nb\n" + kExecBlock + "\n", "a\n" + kEnd + "\nb\n" + kBindBlock + "\n"},
        {"the nearest begin marker before the end is taken", "a\n" + kBegin + "\nkeep\n" + kBindBlock + "\n",
         "a\n" + kBegin + "\nkeep\n" + kExecBlock + "\n", "a\n" + kBegin + "\nkeep\n" + kBindBlock + "\n"},
        {"the game-config block is another block", kQivoBlock + "\n", kQivoBlock + "\n\n" + kExecBlock + "\n",
         kQivoBlock + "\n\n" + kBindBlock + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string installed = upsert_scout_block(c.before, "exec qivo_scout");
        EXPECT_EQ(installed, c.installed);
        EXPECT_EQ(upsert_scout_block(installed, "exec qivo_scout"), c.installed);
        EXPECT_EQ(upsert_scout_block(installed, "bind \"tab\" \"+showscores\""), c.uninstalled);
    }
}

// The game-config block and the scout block are kept apart in one file.
TEST(ScoutBlock, BothManagedBlocksLiveSideBySide) {
    std::string text = upsert_scout_block("user\n", "exec qivo_scout");
    text = game::autoexec_with_block(text);
    EXPECT_EQ(text, "user\n\n" + kExecBlock + "\n\n" + kQivoBlock + "\n");
    EXPECT_EQ(upsert_scout_block(text, "bind \"tab\" \"+showscores\""),
              "user\n\n" + kBindBlock + "\n\n" + kQivoBlock + "\n");
    EXPECT_EQ(game::autoexec_without_block(text), "user\n\n" + kExecBlock + "\n");
}

// A game cfg folder and a data folder for the backups.
class ScoutTrigger : public qivo::testing::CfgFolderTest {
protected:
    fs::path scout_cfg() const { return cfg / "qivo_scout.cfg"; }
};

TEST_F(ScoutTrigger, InstallStatusAndUninstallOverTheFiles) {
    const ScoutTriggerStatus absent{true, false, scout_cfg().string()};
    EXPECT_EQ(scout_trigger_status(found), absent);

    auto installed = scout_trigger_install(place, found);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(write_json_text(*installed), R"({"path":")" + scout_cfg().string() + R"(","restartRequired":true})");
    EXPECT_EQ(read_file(scout_cfg()), kExpectedScoutCfg);
    EXPECT_EQ(read_file(autoexec()), kExecBlock + "\n");
    EXPECT_EQ(scout_trigger_status(found), (ScoutTriggerStatus{true, true, scout_cfg().string()}));

    clock.advance(std::chrono::seconds{1});
    ASSERT_TRUE(scout_trigger_install(place, found));
    EXPECT_EQ(read_file(autoexec()), kExecBlock + "\n");
    EXPECT_EQ(read_file(scout_cfg()), kExpectedScoutCfg);

    // The exec line alone is not an installation.
    fs::remove(scout_cfg());
    EXPECT_EQ(scout_trigger_status(found), absent);
    ASSERT_TRUE(scout_trigger_install(place, found));

    clock.advance(std::chrono::seconds{1});
    auto removed = scout_trigger_uninstall(place, found);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(read_file(autoexec()), kBindBlock + "\n");
    EXPECT_FALSE(fs::exists(scout_cfg()));
    EXPECT_EQ(scout_trigger_status(found), absent);
    EXPECT_EQ(backups(), 3u) << "one backup per second of change";

    // Uninstalling again, and with nothing ever installed.
    ASSERT_TRUE(scout_trigger_uninstall(place, found));
    EXPECT_EQ(read_file(autoexec()), kBindBlock + "\n");
    write_file(autoexec(), "user\n");
    ASSERT_TRUE(scout_trigger_uninstall(place, found));
    EXPECT_EQ(read_file(autoexec()), "user\n\n" + kBindBlock + "\n");
    EXPECT_FALSE(fs::exists(cfg / ".autoexec.cfg.tmp"));
    EXPECT_FALSE(fs::exists(cfg / ".qivo_scout.cfg.tmp"));
}

TEST_F(ScoutTrigger, BackupComesFirstAndItsFailureDoesNotStopTheChange) {
    write_file(autoexec(), "old\n");
    ASSERT_TRUE(scout_trigger_install(place, found));
    auto list = game::list_cfg_backups(place);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(read_file(fs::path(list->front().dir) / "autoexec.cfg"), "old\n");
    EXPECT_FALSE(fs::exists(fs::path(list->front().dir) / "qivo_scout.cfg"));

    BackupPlace nowhere{fail("unknown path"), clock};
    ::testing::internal::CaptureStderr();
    auto removed = scout_trigger_uninstall(nowhere, found);
    auto installed = scout_trigger_install(nowhere, found);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(removed);
    EXPECT_TRUE(installed);
    EXPECT_NE(err.find("Qivo scout trigger: backup before uninstall failed: unknown path\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Qivo scout trigger: backup before install failed: unknown path\n"), std::string::npos)
        << err;
    EXPECT_EQ(read_file(autoexec()), "old\n\n" + kExecBlock + "\n");
}

TEST_F(ScoutTrigger, AutoexecThatIsNotUtf8IsKeptByteForByte) {
    const std::string latin1 = "name \"J\xF6rg\"\nexec qivo_scout\n";
    write_file(autoexec(), latin1);

    auto installed = scout_trigger_install(place, found);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Couldn't update autoexec.cfg: stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(autoexec()), latin1);
    EXPECT_EQ(read_file(scout_cfg()), kExpectedScoutCfg) << "qivo_scout.cfg is written before autoexec.cfg";
    EXPECT_FALSE(scout_trigger_status(found).installed) << "an unreadable autoexec.cfg reads as empty";

    auto removed = scout_trigger_uninstall(place, found);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "Couldn't update autoexec.cfg: stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(autoexec()), latin1);
    EXPECT_TRUE(fs::exists(scout_cfg())) << "qivo_scout.cfg stays when autoexec.cfg could not be updated";
}

TEST_F(ScoutTrigger, FailedWritesNameTheirFile) {
    write_file(autoexec(), "keep\n");
    // A folder where a temporary file or the file itself would go.
    fs::create_directories(cfg / ".qivo_scout.cfg.tmp");
    auto first = scout_trigger_install(place, found);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "Couldn't write qivo_scout.cfg: Is a directory (os error 21)");
    EXPECT_EQ(read_file(autoexec()), "keep\n");
    fs::remove(cfg / ".qivo_scout.cfg.tmp");

    fs::create_directories(cfg / ".autoexec.cfg.tmp");
    auto second = scout_trigger_install(place, found);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Couldn't update autoexec.cfg: Is a directory (os error 21)");
    EXPECT_EQ(read_file(scout_cfg()), kExpectedScoutCfg);
    auto third = scout_trigger_uninstall(place, found);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), "Couldn't update autoexec.cfg: Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(scout_cfg()));
    fs::remove(cfg / ".autoexec.cfg.tmp");

    fs::remove(scout_cfg());
    fs::create_directories(scout_cfg());
    auto fourth = scout_trigger_uninstall(place, found);
    ASSERT_FALSE(fourth);
    EXPECT_EQ(fourth.error(), "Couldn't remove qivo_scout.cfg: Is a directory (os error 21)");
    EXPECT_EQ(read_file(autoexec()), "keep\n\n" + kBindBlock + "\n");
    EXPECT_TRUE(fs::is_directory(scout_cfg())) << "a folder of that name is never removed";
}

// Through the front end's entry, with the game found through the registry.
TEST(ScoutTriggerCommands, FindTheGameThroughTheRegistry) {
    qivo::testing::TempDir tmp;
    // The data folder lies below a plain file, so every backup fails.
    write_file(tmp / "xdg", "not a folder");
    qivo::testing::ScopedEnv data_home("XDG_DATA_HOME", (tmp / "xdg").c_str());
    const fs::path steam = tmp / "Steam";
    const fs::path cfg = qivo::testing::install_game(steam, game::kCs2DefaultInstallDir);
    qivo::testing::DispatchFixture f;
    f.install();

    EXPECT_EQ(f.shell.invoke("scout_trigger_status").json,
              R"({"resolved":false,"installed":false,"cfgPath":null})");
    auto no_install = f.shell.invoke("scout_trigger_install");
    EXPECT_FALSE(no_install.ok);
    EXPECT_EQ(no_install.json, R"("Couldn't find your CS2 cfg folder.")");
    auto no_uninstall = f.shell.invoke("scout_trigger_uninstall");
    EXPECT_FALSE(no_uninstall.ok);
    EXPECT_EQ(no_uninstall.json, R"("CS2 cfg folder not found.")");
    EXPECT_FALSE(fs::exists(cfg / "autoexec.cfg"));

    auto reg = std::make_shared<platform::HeadlessRegistry>();
    reg->set(platform::Hive::CurrentUser, game::kSteamRegistryKey, game::kSteamPathValue, steam.string());
    f.app->states().put<platform::Registry>(reg);

    const std::string scout_cfg = (cfg / "qivo_scout.cfg").string();
    ::testing::internal::CaptureStderr();
    auto installed = f.shell.invoke("scout_trigger_install");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(installed.ok) << installed.json;
    EXPECT_EQ(installed.json, R"({"path":")" + scout_cfg + R"(","restartRequired":true})");
    EXPECT_NE(err.find("Qivo scout trigger: backup before install failed: "), std::string::npos) << err;
    EXPECT_EQ(f.shell.invoke("scout_trigger_status").json,
              R"({"resolved":true,"installed":true,"cfgPath":")" + scout_cfg + R"("})");

    auto removed = f.shell.invoke("scout_trigger_uninstall");
    ASSERT_TRUE(removed.ok) << removed.json;
    EXPECT_EQ(removed.json, "null");
    EXPECT_EQ(read_file(cfg / "autoexec.cfg"), kBindBlock + "\n");
    EXPECT_EQ(f.shell.invoke("scout_trigger_status").json,
              R"({"resolved":true,"installed":false,"cfgPath":")" + scout_cfg + R"("})");
}

}  // namespace
}  // namespace qivo::scout
