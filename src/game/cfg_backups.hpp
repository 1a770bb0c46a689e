#pragma once
// Backups of the game's cfg folder: before the program changes the user's
// own game config, the managed autoexec block, or restores a backup, it
// copies the whole cfg folder into "cfg-<unix seconds>" under the backups
// folder of the data folder and keeps the newest ten. Commands list the
// backups, make one on request and copy one back over the cfg folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

inline constexpr std::string_view kNoCfgDirText = "Couldn't find your CS2 cfg folder.";
inline constexpr std::string_view kRestoreOutsideText = "Refusing to restore from outside the backups folder.";
inline constexpr std::string_view kBackupsFolderName = "backups";
inline constexpr std::string_view kBackupPrefix = "cfg-";
inline constexpr std::size_t kCfgBackupsKept = 10;

struct CfgBackup {
    std::string dir;  // the backup folder's full path, as the front end shows it
    // Made by backup_cfg_dir: the files copied, through every subfolder.
    // Listed: the entries directly inside the folder, files and folders.
    std::uint64_t file_count = 0;
    std::int64_t created_at = 0;  // Unix seconds
    bool operator==(const CfgBackup&) const = default;
};
constexpr auto json_record(const CfgBackup*) {
    using R = CfgBackup;
    return qivo::record("CfgBackup", qivo::required("dir", &R::dir), qivo::required("fileCount", &R::file_count),
                        qivo::required("createdAt", &R::created_at));
}

// Where backups go and the clock whose wall time names them.
struct BackupPlace {
    Result<std::filesystem::path> data_dir;  // the application data folder, or why it is unknown
    Clock& clock;
};

// The application's data folder and clock.
BackupPlace backup_place(app::App& app);

// The game's cfg folder through the registry the application holds, or
// nothing (no registry, no Steam folder, no installation).
std::optional<std::filesystem::path> app_cfg_dir(app::App& app);

// Whole Unix seconds of `t`; 0 before 1970.
std::int64_t unix_seconds(Clock::WallTime t);

// <data folder>/backups, created with its missing parents.
Result<std::filesystem::path> cfg_backups_root(const BackupPlace& place);

// Copies the folder `from` into `to` (created with its missing parents):
// folders are walked with links followed, files copied over existing ones.
// A folder already on the way down from `from` (a link back to one of its
// own parents) and the destination itself are not walked into again. Gives
// the number of files copied; the first failure stops the copy and what was
// copied before stays.
Result<std::uint64_t> copy_dir_recursive(const std::filesystem::path& from, const std::filesystem::path& to);

// A listed backup for a folder named "cfg-" and a decimal 64-bit integer
// (optionally signed); nothing for any other name.
std::optional<CfgBackup> read_cfg_backup_entry(const std::filesystem::path& dir);

// Copies `cfg_dir` into a new backup named after the current second, then
// deletes the folders whose names sort first until ten remain.
Result<CfgBackup> backup_cfg_dir(const BackupPlace& place, const std::filesystem::path& cfg_dir);
Result<CfgBackup> backup_cfg_dir(app::App& app, const std::filesystem::path& cfg_dir);

// A backup before a change to the cfg folder; a failure does not stop the
// change and is only written to standard error, as
// "Qivo <area>: backup before <action> failed: <reason>".
void backup_before_change(const BackupPlace& place, const std::filesystem::path& cfg_dir, std::string_view area,
                          std::string_view action);

// The backups, newest first.
Result<std::vector<CfgBackup>> list_cfg_backups(const BackupPlace& place);

// A backup of the cfg folder on request.
Result<CfgBackup> backup_cfg_folder(const BackupPlace& place, const std::optional<std::filesystem::path>& cfg_dir);

// Copies the backup folder `dir` (which must lie inside the backups folder)
// over the cfg folder, after backing the cfg folder up; files that exist
// only in the cfg folder stay.
Status restore_cfg_backup(const BackupPlace& place, std::string_view dir,
                          const std::optional<std::filesystem::path>& cfg_dir);

// The commands, on the application's data folder, clock and registry.
Result<std::vector<CfgBackup>> list_cfg_backups(app::App& app);
Result<CfgBackup> backup_cfg_folder(app::App& app);
Status restore_cfg_backup(app::App& app, std::string_view dir);

}  // namespace qivo::game
