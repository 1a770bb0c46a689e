#pragma once
// Whole-file reads and crash-safe whole-file writes for files that belong to
// the user alone (settings, their backups): a write goes to a temporary file
// beside the target, reaches the disk, and is renamed over the target, so a
// reader sees the old file or the new one, never half of one.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.hpp"

namespace qivo {

// The whole content of `path`. The error keeps its code so that callers can
// tell a missing file from one that exists and cannot be read.
std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path);

// Whether a read error means that the file (or one of its folders) is not
// there, as opposed to being there and unreadable.
bool is_not_found(const std::error_code& ec);

// Creates `dir` and its missing ancestors; folders created here are 0700.
Status create_private_dirs(const std::filesystem::path& dir);

// Makes `dir` a folder for the user alone: creates it (and its missing
// ancestors) 0700, and narrows it to 0700 when it exists with wider
// permissions. Whether it was narrowed.
Result<bool> make_private_dir(const std::filesystem::path& dir);

// Makes `path` a file for the user alone: narrows an existing file to 0600
// and, with `create`, creates a missing one empty and 0600. A missing file
// without `create` is left missing. A link is followed, as a database
// library opening the same path would.
Status make_private_file(const std::filesystem::path& path, bool create);

// The temporary file that write_file_atomically uses for `path`: ".<name>.tmp"
// in the same folder (".qivo.json.tmp" when the name is empty or not UTF-8).
std::filesystem::path atomic_temp_path(const std::filesystem::path& path);

// Writes `bytes` to `path`: creates the parent folders (0700), writes the
// temporary file (created 0600, never through a link, truncated when it is
// left over from an earlier failure), flushes it to the disk and renames it
// over `path`. The first failure is returned ("no parent dir" when `path` has
// no parent folder, else the operating system's text); a temporary file left
// behind by a failure is not removed.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Who may read a file written here: the user alone (0600, whatever the
// umask), or anyone the umask lets (0666 less the umask, as an ordinary
// program creates files; for files that belong to another program, such as
// the game's own config files).
enum class FileAccess { Private, Shared };

// Writes `bytes` to `path` (created, or truncated when it exists; never
// through a link) and flushes it to the disk. The operating system's text on
// failure.
Status write_synced_file(const std::filesystem::path& path, std::string_view bytes,
                         FileAccess access = FileAccess::Private);

// write_file_atomically with the temporary file and the access chosen by the
// caller; the parent folder must exist.
Status write_file_atomically_via(const std::filesystem::path& path, const std::filesystem::path& temp,
                                 std::string_view bytes, FileAccess access);

// Writes `bytes` to a new file `path` (0600); fails when it already exists.
std::expected<void, std::error_code> write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qivo
