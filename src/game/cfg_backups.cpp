/*
 * Keeps timestamped copies of the game's cfg folder under the app's data folder, and lists, prunes
 * and restores them. The time of a backup lives in its folder name, which read_cfg_backup_entry()
 * parses back. The BackupPlace overloads do the work; the app::App ones look up the place and,
 * where needed, the cfg folder. A plain backup copies and then prunes, while a restore first
 * copies the current state aside, then lays the chosen folder over the cfg folder and prunes last.
 */
#include "game/cfg_backups.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "game/steam_locate.hpp"
#include "game/steam_users.hpp"
#include "game/text_file.hpp"
#include "platform/registry.hpp"
#include "core/clock.hpp"

namespace qivo::game {

namespace fs = std::filesystem;

namespace {

// Device and inode identify a folder whatever path leads to it. stat() follows links, so a link
// and its target compare equal, which is how copy_tree() recognises a loop.
struct FolderId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> folder_id(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

// `on_path` holds the folders from the top of the copy down to `from`.
Result<std::uint64_t> copy_tree(const fs::path& from, const fs::path& to, std::vector<FolderId>& on_path,
                                const std::optional<FolderId>& destination) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return fail(os_error_text(ec));
    fs::directory_iterator it(from, ec);
    if (ec) return fail(os_error_text(ec));
    std::uint64_t copied = 0;
    // A failed increment turns `it` into the end iterator, so the loop just stops; the test of
    // `ec` after it tells that apart from a complete listing.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const fs::path target = to / entry.path().filename();
        const bool is_folder = entry.is_directory(ec);
        if (ec) return fail(os_error_text(ec));
        if (is_folder) {
            const auto id = folder_id(entry.path());
            if (!id) return fail(last_os_error_text());
            // A link back up the tree, or into the copy being made, would
            // never end.
            if (*id == destination || std::find(on_path.begin(), on_path.end(), *id) != on_path.end()) continue;
            // Holds the chain down to the current folder, not every folder seen: two sibling links
            // to one outside folder are both copied, while a link to a parent is skipped.
            on_path.push_back(*id);
            auto count = copy_tree(entry.path(), target, on_path, destination);
            on_path.pop_back();
            if (!count) return count;
            copied += *count;
        } else {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
            if (ec) return fail(os_error_text(ec));
            ++copied;
        }
    }
    if (ec) return fail(os_error_text(ec));
    return copied;
}

fs::path backup_folder_for(const fs::path& root, std::int64_t secs) {
    return root / (std::string(kBackupPrefix) + std::to_string(secs));
}

// Copies the cfg folder into the backup folder of `secs`, without pruning.
Result<CfgBackup> copy_into_backup(const fs::path& root, const fs::path& cfg_dir, std::int64_t secs) {
    const fs::path folder = backup_folder_for(root, secs);
    // A second backup in the same second lands in the same folder: files of equal name are
    // overwritten and the others there stay.
    auto count = copy_dir_recursive(cfg_dir, folder);
    if (!count) return fail(std::move(count.error()));
    return CfgBackup{path_text(folder), *count, secs};
}

// Deletes the folders whose names sort first until ten remain.
Status prune_backups(const fs::path& root) {
    std::error_code ec;
    fs::directory_iterator listing(root, ec);
    if (ec) return fail(os_error_text(ec));
    std::vector<fs::path> folders;
    for (const fs::path& p : subfolders(std::move(listing))) folders.push_back(p);
    // Names compare as text, which matches the order of time as long as the numbers have equally
    // many digits.
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    // The sum avoids an unsigned subtraction that would wrap when there are fewer folders than the
    // limit. With 12 folders and 10 kept, the loop stops at i = 2 and the first two are deleted.
    for (std::size_t i = 0; i + kCfgBackupsKept < folders.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(folders[i], ignored);
    }
    return {};
}

// Whether `inner` is `outer` or lies below it, component by component.
bool within(const fs::path& inner, const fs::path& outer) {
    // Compares path text without touching the disk, so links and ".." must be resolved beforehand.
    // Whole components have to match: /a/b1 is not within /a/b, though a plain prefix test would
    // say so.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

BackupPlace backup_place(app::App& app) { return BackupPlace{app.shell().app_data_dir(), app.clock()}; }

std::optional<fs::path> app_cfg_dir(app::App& app) {
    auto registry = app.states().get<platform::Registry>();
    if (!registry) return std::nullopt;
    return find_cs2_cfg_dir(*registry);
}

Result<fs::path> cfg_backups_root(const BackupPlace& place) {
    if (!place.data_dir) return fail(place.data_dir.error());
    const fs::path root = *place.data_dir / kBackupsFolderName;
    std::error_code ec;
    // Listing comes through here too, so before the first backup it creates the folder and finds
    // it empty instead of failing.
    fs::create_directories(root, ec);
    if (ec) return fail(os_error_text(ec));
    return root;
}

Result<std::uint64_t> copy_dir_recursive(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Comes before folder_id(to), because stat() gives no id for a folder that does not exist yet,
    // and copy_tree() needs that id to skip the copy being made.
    fs::create_directories(to, ec);
    if (ec) return fail(os_error_text(ec));
    std::vector<FolderId> on_path;
    if (auto id = folder_id(from)) on_path.push_back(*id);
    return copy_tree(from, to, on_path, folder_id(to));
}

std::optional<CfgBackup> read_cfg_backup_entry(const fs::path& dir) {
    const std::string name = dir.filename().native();
    if (!is_valid_utf8(name) || !name.starts_with(kBackupPrefix)) return std::nullopt;
    const auto secs = parse_integer<std::int64_t>(std::string_view(name).substr(kBackupPrefix.size()));
    if (!secs) return std::nullopt;
    std::uint64_t entries = 0;
    std::error_code ec;
    // Counts direct children, folders included. An error ends the count, and the entry is still
    // returned with the number reached.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++entries;
    return CfgBackup{path_text(dir), entries, *secs};
}

Result<CfgBackup> backup_cfg_dir(const BackupPlace& place, const fs::path& cfg_dir) {
    auto root = cfg_backups_root(place);
    if (!root) return fail(std::move(root.error()));
    auto backup = copy_into_backup(*root, cfg_dir, unix_now_secs(place.clock));
    if (!backup) return backup;
    // Pruning follows the copy, so the new folder counts towards the limit and a failed copy costs
    // no older backup.
    if (auto pruned = prune_backups(*root); !pruned) return fail(std::move(pruned.error()));
    return backup;
}

Result<CfgBackup> backup_cfg_dir(app::App& app, const fs::path& cfg_dir) {
    return backup_cfg_dir(backup_place(app), cfg_dir);
}

void backup_before_change(const BackupPlace& place, const fs::path& cfg_dir, std::string_view area,
                          std::string_view action) {
    // A failure is only logged and the caller gets no sign of it, so the change goes ahead without
    // a backup.
    if (auto backup = backup_cfg_dir(place, cfg_dir); !backup)
        diag(area, "backup before " + std::string(action) + " failed: " + backup.error());
}

Result<std::vector<CfgBackup>> list_cfg_backups(const BackupPlace& place) {
    auto root = cfg_backups_root(place);
    if (!root) return fail(std::move(root.error()));
    std::error_code ec;
    fs::directory_iterator listing(*root, ec);
    if (ec) return fail(os_error_text(ec));
    std::vector<CfgBackup> backups;
    for (const CfgBackup& b : map_subfolders(std::move(listing), read_cfg_backup_entry)) backups.push_back(b);
    std::stable_sort(backups.begin(), backups.end(),
                     [](const CfgBackup& a, const CfgBackup& b) { return a.created_at > b.created_at; });
    return backups;
}

Result<CfgBackup> backup_cfg_folder(const BackupPlace& place, const std::optional<fs::path>& cfg_dir) {
    if (!cfg_dir) return fail(std::string(kNoCfgDirText));
    return backup_cfg_dir(place, *cfg_dir);
}

Status restore_cfg_backup(const BackupPlace& place, std::string_view dir, const std::optional<fs::path>& cfg_dir) {
    auto root = cfg_backups_root(place);
    if (!root) return fail(std::move(root.error()));
    std::error_code ec;
    // canonical() fails on a missing path and resolves links and "..", which within() needs:
    // root/../x would otherwise pass as lying below root.
    const fs::path source = fs::canonical(fs::path(dir), ec);
    if (ec) return fail(os_error_text(ec));
    const fs::path canonical_root = fs::canonical(*root, ec);
    if (ec) return fail(os_error_text(ec));
    // The backups folder itself is no backup: restoring it would pour every
    // backup into the game's folder.
    if (!within(source, canonical_root) || source == canonical_root) return fail(std::string(kRestoreOutsideText));
    if (!cfg_dir) return fail(std::string(kNoCfgDirText));

    // The backup of the current state must not land in the folder being
    // restored (a backup made in the same second would), so it moves on to
    // the next free second. It is pruned only after the copy, which keeps
    // the folder being restored while it is read.
    std::int64_t secs = unix_now_secs(place.clock);
    while (within(source, backup_folder_for(canonical_root, secs))) ++secs;
    if (auto backup = copy_into_backup(*root, *cfg_dir, secs); !backup)
        diag("cfg", "backup before restore failed: " + backup.error());

    // Files are laid over the cfg folder, so one that exists only there stays. A failure part way
    // leaves in place what was copied so far.
    auto copied = copy_dir_recursive(source, *cfg_dir);
    if (!copied) return fail(std::move(copied.error()));
    // The restore is complete by now, so a failed prune is logged and not returned. The restored
    // backup may itself be among the folders deleted.
    if (auto pruned = prune_backups(*root); !pruned) diag("cfg", "backup before restore failed: " + pruned.error());
    return {};
}

Result<std::vector<CfgBackup>> list_cfg_backups(app::App& app) { return list_cfg_backups(backup_place(app)); }

Result<CfgBackup> backup_cfg_folder(app::App& app) { return backup_cfg_folder(backup_place(app), app_cfg_dir(app)); }

Status restore_cfg_backup(app::App& app, std::string_view dir) {
    return restore_cfg_backup(backup_place(app), dir, app_cfg_dir(app));
}

}  // namespace qivo::game
