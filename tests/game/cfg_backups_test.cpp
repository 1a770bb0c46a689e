/*
 * Runs cfg backup, listing, pruning and restore on real folders in a temp tree, with a hand-driven
 * clock supplying the second that names each backup. The fixture builds a small cfg folder and a
 * BackupPlace that ties the data folder to that clock; the tests then compare folder names and
 * file contents on disk. Names resolve to one second, so a test that wants separate backups has to
 * move the clock between them. A restore first backs up the current cfg folder, so the folders
 * found after it include that extra one.
 */
#include "game/cfg_backups.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/clock.hpp"
#include "steam_tree.hpp"
#include "support/temp_dir.hpp"

namespace qivo::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qivo::testing::read_file;
using qivo::testing::write_file;

// Ten digits, and still ten after the few seconds the tests add, so sorting backup names as text
// also sorts them by time.
constexpr std::int64_t kStart = 1'700'000'000;

// Directory iteration has no defined order, hence the sort. Plain files are left out, and with
// names of equal length the oldest backup comes first.
std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string backup_name(std::int64_t secs) { return "cfg-" + std::to_string(secs); }

// A cfg folder with two files and a subfolder of two more; the clock ticks
// one second per backup when asked.
class CfgBackups : public ::testing::Test {
protected:
    // Four files in all but three direct entries (two files and sub). The expected counts of 4 and
    // 3 in the tests rest on this layout.
    CfgBackups() {
        write_file(cfg / "config.cfg", "sensitivity 2\n");
        write_file(cfg / "video.cfg", "v0");
        write_file(cfg / "sub/a.cfg", "a");
        write_file(cfg / "sub/b.cfg", "b");
    }

    fs::path root() const { return tmp / "data" / "backups"; }
    std::int64_t now() const { return unix_seconds(clock.wall_now()); }
    // The clock moves after the backup, so the first one is named kStart and the n-th kStart + n -
    // 1. A failure is recorded without stopping the test, and an empty CfgBackup comes back.
    CfgBackup backup_and_tick() {
        auto b = backup_cfg_dir(place, cfg);
        EXPECT_TRUE(b) << b.error();
        clock.advance(1s);
        return b.value_or(CfgBackup{});
    }

    // Members are initialised in declaration order: tmp has to precede the paths built from it,
    // clock has to precede place, and cfg has to precede found.
    qivo::testing::TempDir tmp;
    fs::path cfg = tmp / "cfg";
    ManualClock clock{Clock::WallTime{std::chrono::seconds{kStart}}};
    BackupPlace place{tmp / "data", clock};
    std::optional<fs::path> found{cfg};
};

TEST_F(CfgBackups, TheEleventhBackupRemovesTheOldestAndTheListIsNewestFirst) {
    const CfgBackup first = backup_and_tick();
    EXPECT_EQ(first, (CfgBackup{(root() / backup_name(kStart)).string(), 4, kStart}))
        << "the files of every subfolder are counted, the subfolder is not";
    EXPECT_EQ(read_file(root() / backup_name(kStart) / "sub/b.cfg"), "b");
    // Nine more make ten, kStart to kStart + 9. Ten is the limit and nothing is removed yet.
    for (int i = 1; i < 10; ++i) backup_and_tick();
    EXPECT_EQ(folder_names(root()).size(), 10u);

    // The eleventh is named kStart + 10 and pushes out kStart.
    backup_and_tick();
    auto names = folder_names(root());
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), backup_name(kStart + 1));
    EXPECT_EQ(names.back(), backup_name(kStart + 10));

    // The same backup carries two different counts: making it reports 4 files, listing it reports
    // 3 entries. An entry from one call therefore can't be compared whole with one from the other.
    auto list = list_cfg_backups(place);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 10u);
    EXPECT_EQ(list->front(), (CfgBackup{(root() / backup_name(kStart + 10)).string(), 3, kStart + 10}))
        << "listed: the entries directly inside, the subfolder counted once";
    EXPECT_EQ(list->back().created_at, kStart + 1);
    EXPECT_TRUE(std::is_sorted(list->begin(), list->end(),
                               [](const CfgBackup& a, const CfgBackup& b) { return a.created_at > b.created_at; }));
    EXPECT_EQ(write_json_text(list->back()),
              R"({"dir":")" + (root() / backup_name(kStart + 1)).string() + R"(","fileCount":3,"createdAt":1700000001})");
}

TEST_F(CfgBackups, ForeignFoldersArePrunedByNameButNeverListed) {
    fs::create_directories(root() / "0-old");    // sorts before "cfg-"
    fs::create_directories(root() / "zz-notes");  // sorts after every backup
    write_file(root() / "readme.txt", "not a folder: never counted");
    // Eight backups and the two foreign folders make ten.
    for (int i = 0; i < 8; ++i) backup_and_tick();
    EXPECT_TRUE(fs::exists(root() / "0-old")) << "ten folders and a file are not more than ten";

    // Eleven folders now. Pruning goes by name over every folder, and '0' sorts before 'c', so a
    // folder that is no backup is the one removed.
    backup_and_tick();
    EXPECT_FALSE(fs::exists(root() / "0-old")) << "the smallest name goes first";
    EXPECT_TRUE(fs::exists(root() / backup_name(kStart)));

    // Eleven again, and with 0-old gone the oldest backup has the smallest name. Nine backups and
    // zz-notes remain, which is why the list below holds nine.
    backup_and_tick();
    EXPECT_FALSE(fs::exists(root() / backup_name(kStart)));
    EXPECT_TRUE(fs::exists(root() / "zz-notes"));
    EXPECT_TRUE(fs::exists(root() / "readme.txt"));

    auto list = list_cfg_backups(place);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->size(), 9u);
    for (const auto& b : *list) EXPECT_EQ(fs::path(b.dir).filename().string().rfind("cfg-", 0), 0u) << b.dir;
}

TEST(CfgBackupEntry, OnlyCfgAndASigned64BitNumberAreBackups) {
    struct Case {
        std::string name;
        std::optional<std::int64_t> created_at;
    };
    // The number must fill the whole rest of the name. A plus or minus sign is accepted, so the
    // second dash in "cfg--5" is a minus; one above the 64-bit maximum is refused, not wrapped or
    // clamped.
    const Case cases[] = {
        {"cfg-1700000000", 1700000000},
        {"cfg-+7", 7},
        {"cfg--5", -5},
        {"cfg-0", 0},
        {"cfg-9223372036854775807", INT64_MAX},
        {"cfg-9223372036854775808", std::nullopt},
        {"cfg-", std::nullopt},
        {"cfg-+", std::nullopt},
        {"cfg-12abc", std::nullopt},
        {"cfg- 12", std::nullopt},
        {"CFG-12", std::nullopt},
        {"cfg-1\xFF", std::nullopt},
    };
    qivo::testing::TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp / c.name;
        // One subfolder and one empty file give the expected count of 2: a subfolder counts as one
        // entry, and an empty file counts too.
        fs::create_directories(dir / "sub");
        write_file(dir / "f.cfg", "");
        auto entry = read_cfg_backup_entry(dir);
        ASSERT_EQ(entry.has_value(), c.created_at.has_value());
        if (entry) {
            EXPECT_EQ(entry->created_at, *c.created_at);
            EXPECT_EQ(entry->file_count, 2u);
            EXPECT_EQ(entry->dir, dir.string());
        }
    }
}

TEST_F(CfgBackups, BackupsInOneSecondShareAFolderAndAClockBefore1970IsZero) {
    ASSERT_TRUE(backup_cfg_dir(place, cfg));
    write_file(cfg / "video.cfg", "v1");
    write_file(cfg / "new.cfg", "n");
    // The clock has not moved, so this copy goes into the existing folder: video.cfg is
    // overwritten and new.cfg added, 4 + 1 = 5 files.
    auto again = backup_cfg_dir(place, cfg);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(folder_names(root()), std::vector<std::string>{backup_name(kStart)});
    EXPECT_EQ(read_file(root() / backup_name(kStart) / "video.cfg"), "v1");
    EXPECT_EQ(again->file_count, 5u);

    // 100 seconds before 1970 is held at 0, so the folder is cfg-0 and not cfg--100.
    ManualClock early{Clock::WallTime{std::chrono::seconds{-100}}};
    auto zero = backup_cfg_dir(BackupPlace{tmp / "early", early}, cfg);
    ASSERT_TRUE(zero) << zero.error();
    EXPECT_EQ(zero->created_at, 0);
    EXPECT_EQ(fs::path(zero->dir).filename(), "cfg-0");
}

TEST_F(CfgBackups, FolderLinksAreFollowedButACycleIsWalkedOnce) {
    write_file(tmp / "elsewhere/shared.cfg", "s");
    fs::create_directory_symlink(tmp / "elsewhere", cfg / "linked");
    fs::create_directory_symlink(cfg, cfg / "sub/up");  // back to the top
    // Both links lead back to a folder the walk is already inside, so following them would never
    // end.
    fs::create_directory_symlink(cfg / "sub", cfg / "sub/self");

    auto b = backup_cfg_dir(place, cfg);
    ASSERT_TRUE(b) << b.error();
    // The four files of the fixture plus shared.cfg; the two cycle links add nothing.
    EXPECT_EQ(b->file_count, 5u);
    const fs::path copy = b->dir;
    EXPECT_EQ(read_file(copy / "linked/shared.cfg"), "s");
    EXPECT_FALSE(fs::is_symlink(copy / "linked")) << "a link is copied as the folder it names";
    EXPECT_FALSE(fs::exists(copy / "sub/up"));
    EXPECT_FALSE(fs::exists(copy / "sub/self"));
}

TEST_F(CfgBackups, RestoreRefusesPathsOutsideTheBackupsFolder) {
    // Creates the backups folder as well. Without it the paths below would not exist, and a
    // missing path gives a different error, as the last case shows.
    backup_and_tick();
    fs::create_directories(tmp / "outside");
    const std::string refused = "Refusing to restore from outside the backups folder.";
    struct Case {
        std::string name;
        std::string dir;
        std::string error;
    };
    // The backups folder is tmp/data/backups, so two steps up from it, or three from a backup,
    // reach tmp. Those paths begin with the backups folder's own text, so comparing prefixes
    // without resolving ".." would let them through.
    const Case cases[] = {
        {"another folder", (tmp / "outside").string(), refused},
        {"out through ..", (root() / ".." / ".." / "outside").string(), refused},
        {"out from a backup through ..", (root() / backup_name(kStart) / ".." / ".." / ".." / "outside").string(), refused},
        {"the backups folder itself", root().string(), refused},
        {"a path that does not exist", (root() / "cfg-1").string(), "No such file or directory (os error 2)"},
    };
    write_file(cfg / "config.cfg", "changed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = restore_cfg_backup(place, c.dir, found);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(read_file(cfg / "config.cfg"), "changed");
    EXPECT_EQ(folder_names(root()).size(), 1u) << "a refused restore makes no backup";

    auto no_cfg = restore_cfg_backup(place, (root() / backup_name(kStart)).string(), std::nullopt);
    ASSERT_FALSE(no_cfg);
    EXPECT_EQ(no_cfg.error(), "Couldn't find your CS2 cfg folder.");
}

TEST_F(CfgBackups, RestoringTheOldestOfTenKeepsItUntilTheCopyIsDone) {
    // Each backup holds its own video.cfg, v0 in the oldest to v9 in the newest, so the restored
    // text tells which one was used.
    for (int i = 0; i < 10; ++i) {
        write_file(cfg / "video.cfg", "v" + std::to_string(i));
        backup_and_tick();
    }
    write_file(cfg / "video.cfg", "current");
    write_file(cfg / "only-here.cfg", "stays");

    // The backup taken before the restore is the eleventh, and pruning for it removes kStart, the
    // very folder being restored. Pruning before the copy would delete the source.
    auto r = restore_cfg_backup(place, (root() / backup_name(kStart)).string(), found);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(cfg / "video.cfg"), "v0");
    // A restore copies over the cfg folder and does not empty it first: files the backup lacks
    // survive.
    EXPECT_EQ(read_file(cfg / "only-here.cfg"), "stays");

    auto names = folder_names(root());
    ASSERT_EQ(names.size(), 10u) << "pruned after the copy";
    EXPECT_EQ(names.front(), backup_name(kStart + 1));
    EXPECT_EQ(read_file(root() / backup_name(kStart + 10) / "video.cfg"), "current");
}

TEST_F(CfgBackups, TheBackupBeforeARestoreNeverLandsInTheFolderBeingRestored) {
    // The backup to restore and the restore itself happen in the same second.
    ASSERT_TRUE(backup_cfg_dir(place, cfg));
    write_file(cfg / "video.cfg", "current");

    // The clock still says kStart, a name already taken by the source. Backing up into it would
    // replace v0 with "current" and the restore would then bring back the wrong text, so the next
    // second's name is used.
    auto r = restore_cfg_backup(place, (root() / backup_name(kStart)).string(), found);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(cfg / "video.cfg"), "v0");
    EXPECT_EQ(read_file(root() / backup_name(kStart) / "video.cfg"), "v0");
    EXPECT_EQ(read_file(root() / backup_name(kStart + 1) / "video.cfg"), "current");

    // A subfolder of a backup counts as inside it.
    write_file(cfg / "sub/a.cfg", "changed");
    // The named folder's contents go to the top of the cfg folder, so sub/a.cfg arrives as a.cfg.
    // The source backup must stay untouched even when only its subfolder is named.
    auto sub = restore_cfg_backup(place, (root() / backup_name(kStart) / "sub").string(), found);
    ASSERT_TRUE(sub) << sub.error();
    EXPECT_EQ(read_file(cfg / "a.cfg"), "a");
    EXPECT_EQ(read_file(root() / backup_name(kStart) / "sub/a.cfg"), "a");
}

TEST_F(CfgBackups, FailuresComeBackAsTheirText) {
    // A place can carry an error instead of a data folder, and each call hands that error on. The
    // restore below is given a path outside any backups folder yet reports this error, so the
    // place is checked first.
    BackupPlace nowhere{fail("unknown path"), clock};
    for (const std::string& err : {backup_cfg_dir(nowhere, cfg).error(), list_cfg_backups(nowhere).error(),
                                   restore_cfg_backup(nowhere, cfg.string(), found).error()})
        EXPECT_EQ(err, "unknown path");
    EXPECT_EQ(backup_cfg_folder(place, std::nullopt).error(), "Couldn't find your CS2 cfg folder.");

    auto missing = backup_cfg_dir(place, tmp / "no-such-cfg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A data folder that is a file.
    write_file(tmp / "file", "");
    // The backups folder would have to be made beneath a plain file, which the system refuses.
    auto blocked = backup_cfg_folder(BackupPlace{tmp / "file", clock}, found);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace qivo::game
