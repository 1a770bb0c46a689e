#include "game/cfg_tools.hpp"

#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "cfg_folder_fixture.hpp"
#include "steam_tree.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;
using qivo::testing::read_file;
using qivo::testing::write_file;

const std::string kBlock =
    "// >>> Qivo BEGIN (managed \xE2\x80\x94 do not edit)\n"
    "exec qivo\n"
    "// <<< Qivo END";
const std::string kBegin = "// >>> Qivo BEGIN (managed \xE2\x80\x94 do not edit)";
const std::string kEnd = "// <<< Qivo END";

// A game cfg folder and a data folder for the backups.
class CfgTools : public qivo::testing::CfgFolderTest {
protected:
    fs::path qivo_cfg() const { return cfg / "qivo.cfg"; }
};

TEST(ManagedBlock, MarkersAreExactBytes) {
    EXPECT_EQ(kBlockBegin.size(), 43u);
    EXPECT_EQ(kBlockEnd.size(), 15u);
    EXPECT_EQ(managed_block(), kBlock);
}

// Each case: autoexec.cfg before (nothing: no file), after write_qivo_cfg, and
// after a clear that follows it. Writing twice gives the same bytes.
TEST_F(CfgTools, AutoexecBlockIsAddedReplacedInPlaceAndCleared) {
    struct Case {
        std::string name;
        std::optional<std::string> before;
        std::string written;
        std::string cleared;
    };
    const Case cases[] = {
        {"no autoexec.cfg", std::nullopt, kBlock + "\n", "\n"},
        {"one command line ended by CR LF", "bind x +jump\r\n", "bind x +jump\n\n" + kBlock + "\n", "bind x +jump\n"},
        {"line feeds at the very start", "\n\nsv_cheats 0\n\t \n", "\n\nsv_cheats 0\n\n" + kBlock + "\n",
         "sv_cheats 0\n"},
        {"a file of only the block", kBlock + "\n", kBlock + "\n", "\n"},
        {"block in the middle, kept in place", "a\r\n" + kBlock + "\r\nb", "a\r\n" + kBlock + "\r\nb", "a\r\nb\n"},
        {"block edited by hand is replaced whole", "a\n" + kBegin + "\nexec other\nfps_max 0\n" + kEnd + "\nb\n",
         "a\n" + kBlock + "\nb\n", "a\nb\n"},
        {"a lone begin marker stays as text", "a\n" + kBegin + "\nb\n", "a\n" + kBegin + "\nb\n\n" + kBlock + "\n",
         "a\n" + kBegin + "\nb\n"},
        {"a lone end marker stays as text", "a\n" + kEnd + "\nb", "a\n" + kEnd + "\nb\n\n" + kBlock + "\n",
         "a\n" + kEnd + "\nb\n"},
        {"reversed markers lose and repeat no line", "a\n" + kEnd + "\nb\n" + kBegin + "\nexec qivo\nc\n",
         "a\n" + kEnd + "\nb\n" + kBegin + "\nexec qivo\nc\n\n" + kBlock + "\n",
         "a\n" + kEnd + "\nb\n" + kBegin + "\nexec qivo\nc\n"},
        {"stray begin before a whole block", "a\n" + kBegin + "\nb\n" + kBlock + "\nc\n",
         "a\n" + kBegin + "\nb\n" + kBlock + "\nc\n", "a\n" + kBegin + "\nb\nc\n"},
        {"two blocks: the first is replaced, both are cleared", "a\n" + kBlock + "\nb\n" + kBlock + "\nc\n",
         "a\n" + kBlock + "\nb\n" + kBlock + "\nc\n", "a\nb\nc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(autoexec());
        if (c.before) write_file(autoexec(), *c.before);

        auto result = write_qivo_cfg(place, found, "fps_max 400\r\n");
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(read_file(autoexec()), c.written);
        ASSERT_TRUE(write_qivo_cfg(place, found, "fps_max 400\r\n"));
        EXPECT_EQ(read_file(autoexec()), c.written);

        ASSERT_TRUE(clear_qivo_cfg(place, found));
        EXPECT_EQ(read_file(autoexec()), c.cleared);
        EXPECT_FALSE(fs::exists(qivo_cfg()));
    }
    EXPECT_FALSE(fs::exists(cfg / ".autoexec.cfg.tmp"));
    EXPECT_FALSE(fs::exists(cfg / ".qivo.cfg.tmp"));
}

TEST_F(CfgTools, WriteKeepsTheTextByteForByteAndReadGivesItBack) {
    EXPECT_EQ(cfg_status(found), (CfgStatus{true, cfg.string(), false, false}));
    auto none = read_qivo_cfg(found);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, std::nullopt);

    const std::string contents = "  bind \"F3\" \"say \xC3\xA9t\xC3\xA9\"\r\nfps_max 0\n\n";
    auto result = write_qivo_cfg(place, found, contents);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(write_json_text(*result), R"({"path":")" + qivo_cfg().string() + R"(","restartRequired":true})");
    EXPECT_EQ(read_file(qivo_cfg()), contents);
    auto read = read_qivo_cfg(found);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, contents);
    EXPECT_EQ(cfg_status(found), (CfgStatus{true, cfg.string(), true, true}));
}

TEST_F(CfgTools, SizeLimitIsCheckedBeforeAnythingElse) {
    const std::string largest(kQivoCfgMaxBytes, 'x');
    auto ok = write_qivo_cfg(place, found, largest);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(read_file(qivo_cfg()), largest);
    EXPECT_EQ(backups(), 1u);

    clock.advance(std::chrono::seconds{1});
    const std::string too_large(kQivoCfgMaxBytes + 1, 'y');
    for (const auto& dir : {found, std::optional<fs::path>()}) {
        auto refused = write_qivo_cfg(place, dir, too_large);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Config too large.");
    }
    EXPECT_EQ(read_file(qivo_cfg()), largest);
    EXPECT_EQ(backups(), 1u) << "a refused write makes no backup";
}

TEST_F(CfgTools, EachChangeIsBackedUpFirstAndAFailedBackupDoesNotStopIt) {
    write_file(autoexec(), "old\n");
    ASSERT_TRUE(write_qivo_cfg(place, found, "one"));
    auto list = list_cfg_backups(place);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(read_file(fs::path(list->front().dir) / "autoexec.cfg"), "old\n");
    EXPECT_FALSE(fs::exists(fs::path(list->front().dir) / "qivo.cfg"));

    clock.advance(std::chrono::seconds{1});
    ASSERT_TRUE(clear_qivo_cfg(place, found));
    EXPECT_EQ(backups(), 2u);

    BackupPlace nowhere{fail("unknown path"), clock};
    ::testing::internal::CaptureStderr();
    auto written = write_qivo_cfg(nowhere, found, "two");
    auto cleared = clear_qivo_cfg(nowhere, found);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(written);
    EXPECT_TRUE(cleared);
    EXPECT_NE(err.find("Qivo cfg: backup before write failed: unknown path\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Qivo cfg: backup before clear failed: unknown path\n"), std::string::npos) << err;
}

TEST_F(CfgTools, AutoexecThatIsNotUtf8IsLeftAlone) {
    const std::string latin1 = "name \"J\xF6rg\"\n";
    write_file(autoexec(), latin1);

    auto written = write_qivo_cfg(place, found, "fps_max 0");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Couldn't update autoexec.cfg: stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(autoexec()), latin1);
    EXPECT_EQ(read_file(qivo_cfg()), "fps_max 0") << "qivo.cfg is written before autoexec.cfg is read";

    auto cleared = clear_qivo_cfg(place, found);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "Couldn't update autoexec.cfg: stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(autoexec()), latin1);
    EXPECT_TRUE(fs::exists(qivo_cfg())) << "qivo.cfg stays when autoexec.cfg could not be updated";
}

TEST_F(CfgTools, FailedWritesNameTheirFileAndStopThere) {
    write_file(autoexec(), "keep\n");
    // A folder where the temporary file would go makes that write fail.
    fs::create_directories(cfg / ".qivo.cfg.tmp");
    auto first = write_qivo_cfg(place, found, "x");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "Couldn't write qivo.cfg: Is a directory (os error 21)");
    EXPECT_EQ(read_file(autoexec()), "keep\n");
    EXPECT_FALSE(fs::exists(qivo_cfg()));
    fs::remove(cfg / ".qivo.cfg.tmp");

    fs::create_directories(cfg / ".autoexec.cfg.tmp");
    auto second = write_qivo_cfg(place, found, "x");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Couldn't update autoexec.cfg: Is a directory (os error 21)");
    EXPECT_EQ(read_file(qivo_cfg()), "x");
    EXPECT_EQ(read_file(autoexec()), "keep\n");

    auto cleared = clear_qivo_cfg(place, found);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), "Couldn't update autoexec.cfg: Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(qivo_cfg()));
}

TEST(CfgAtomicWrite, TemporaryNameAndTargetsWithoutFolder) {
    qivo::testing::TempDir tmp;
    ASSERT_TRUE(write_cfg_atomic(tmp / "autoexec.cfg", "a"));
    EXPECT_EQ(read_file(tmp / "autoexec.cfg"), "a");
    // A leftover temporary file is simply truncated and reused.
    write_file(tmp / ".autoexec.cfg.tmp", "leftover leftover");
    ASSERT_TRUE(write_cfg_atomic(tmp / "autoexec.cfg", "b"));
    EXPECT_EQ(read_file(tmp / "autoexec.cfg"), "b");
    EXPECT_FALSE(fs::exists(tmp / ".autoexec.cfg.tmp"));

    auto no_parent = write_cfg_atomic("autoexec.cfg", "c");
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error(), "no parent dir");
}

TEST(CfgCommandsWithoutFolder, AnswerAsNotFound) {
    ManualClock clock;
    qivo::testing::TempDir tmp;
    BackupPlace place{tmp / "data", clock};
    const std::optional<fs::path> none;
    EXPECT_EQ(write_json_text(cfg_status(none)),
              R"({"resolved":false,"path":null,"autoexecExists":false,"qivoInstalled":false})");
    for (const std::string& err : {read_qivo_cfg(none).error(), write_qivo_cfg(place, none, "x").error(),
                                   clear_qivo_cfg(place, none).error()})
        EXPECT_EQ(err, "Couldn't find your CS2 cfg folder.");
    EXPECT_EQ(write_json_text(cfg_manual_info(none)),
              "{\"path\":\"\xE2\x80\xA6\\\\Counter-Strike Global Offensive\\\\game\\\\csgo\\\\cfg\\\\qivo.cfg\","
              "\"autoexecLine\":\"exec qivo\"}");
    EXPECT_FALSE(fs::exists(tmp / "data")) << "nothing is backed up";
}

}  // namespace
}  // namespace qivo::game
