/*
 * Reads whole files, replaces them atomically, and creates or narrows files and folders for one
 * user, all with POSIX calls. write_file_atomically runs the full sequence: it creates the folders
 * and derives the temporary name, then write_file_atomically_via writes and syncs that file before
 * renaming it. Failures are taken from errno, which has to be read before another call can change
 * it. read_file_bytes and write_new_private_file return it as a code, the other writers as text.
 */
#include "core/atomic_file.hpp"
#include "core/utf8_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qivo {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Writes everything, retrying after interruptions.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than asked: if 10 are given and 4 go out, the loop continues
        // with the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may overwrite errno.
            auto ec = last_error();
            ::close(fd);
            return std::unexpected(ec);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

bool is_not_found(const std::error_code& ec) {
    // The second code arises for "a/b" when "a" is a plain file.
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

Status create_private_dirs(const std::filesystem::path& dir) {
    // Walk up to the first folder that exists, then create the rest downwards.
    std::vector<std::filesystem::path> missing;
    std::filesystem::path p = dir;
    while (!p.empty()) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
            break;
        }
        if (errno != ENOENT) return fail(last_os_error_text());
        missing.push_back(p);
        std::filesystem::path parent = p.parent_path();
        if (parent == p) break;
        p = std::move(parent);
    }
    // With only /a present, /a/b/c collects c and then b, so the reverse walk makes b first.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder since the stat, and
        // because "a/b/" puts the same folder in the list twice.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error_text());
    }
    return {};
}

Result<bool> make_private_dir(const std::filesystem::path& dir) {
    if (auto st = create_private_dirs(dir); !st) return fail(std::move(st.error()));
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return fail(last_os_error_text());
    // 077 covers group and others: 0755 leaves 055 and is narrowed to 0700, while 0500 passes
    // unchanged.
    if ((st.st_mode & 077) == 0) return false;
    if (::chmod(dir.c_str(), st.st_mode & 0700) != 0) return fail(last_os_error_text());
    return true;
}

Status make_private_file(const std::filesystem::path& path, bool create) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        if (!create && errno == ENOENT) return {};
        return fail(last_os_error_text());
    }
    struct stat st;
    // Working on the descriptor means the file checked is the file changed, even if the path is
    // replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && ((st.st_mode & 077) == 0 || ::fchmod(fd, st.st_mode & 0700) == 0);
    std::string err = ok ? std::string() : last_os_error_text();
    ::close(fd);
    if (!ok) return fail(std::move(err));
    return {};
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || !utf8_valid(name)) name = "qivo.json";
    return path.parent_path() / ("." + name + ".tmp");
}

Status write_synced_file(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
    const bool is_private = access == FileAccess::Private;
    // The mode counts only when open creates the file, and the umask cuts it: 0666 under 022 gives
    // 0644.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, is_private ? 0600 : 0666);
    if (fd < 0) return fail(last_os_error_text());
    // A private file left over from an earlier failure may carry wider
    // permissions; the settings hold secrets.
    if ((is_private && ::fchmod(fd, 0600) != 0) || !write_all(fd, bytes) || ::fsync(fd) != 0) {
        std::string err = last_os_error_text();
        ::close(fd);
        return fail(std::move(err));
    }
    if (::close(fd) != 0) return fail(last_os_error_text());
    return {};
}

Status write_file_atomically_via(const std::filesystem::path& path, const std::filesystem::path& temp,
                                 std::string_view bytes, FileAccess access) {
    if (auto st = write_synced_file(temp, bytes, access); !st) return st;
    // The data must be synced first, or a crash could leave the final name on an incomplete file.
    // The target takes on the temporary file's permissions, not its own earlier ones.
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(last_os_error_text());
    return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path parent = path.parent_path();
    // A bare "x.json" has no parent and "dir/" has no file name; both are refused.
    if (parent.empty() || !path.has_filename()) return fail("no parent dir");
    if (auto st = create_private_dirs(parent); !st) return st;
    return write_file_atomically_via(path, atomic_temp_path(path), bytes, FileAccess::Private);
}

std::expected<void, std::error_code> write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL makes the existence check and the creation one step, so an existing file gives EEXIST
    // and keeps its content.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(last_error());
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
        auto ec = last_error();
        ::close(fd);
        return std::unexpected(ec);
    }
    if (::close(fd) != 0) return std::unexpected(last_error());
    return {};
}

}  // namespace qivo
