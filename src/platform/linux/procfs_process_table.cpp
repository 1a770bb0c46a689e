#include "platform/linux/procfs_process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace qivo::platform {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string proc_file(std::uint32_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

// Reads a small procfs file whole; nothing when it cannot be opened.
std::optional<std::string> read_small_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > (1u << 20)) break;
    }
    ::close(fd);
    return out;
}

std::optional<std::string> read_link(const std::string& path) {
    std::string buf(512, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        if (buf.size() >= (1u << 16)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

// The parent id from /proc/<pid>/stat: the fourth field, counted after the
// closing parenthesis of the command name (which may itself hold spaces or
// parentheses).
std::uint32_t parent_of(std::uint32_t pid) {
    auto stat = read_small_file(proc_file(pid, "stat"));
    if (!stat) return 0;
    auto close = stat->rfind(')');
    if (close == std::string::npos) return 0;
    auto fields = split_ws(std::string_view(*stat).substr(close + 1));
    if (fields.size() < 2) return 0;
    return parse_integer<std::uint32_t>(fields[1]).value_or(0);
}

}  // namespace

std::string path_file_name(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool ProcfsProcessTable::walk(const std::function<bool(const ProcessEntry&)>& visit) const {
    DIR* dir = ::opendir("/proc");
    if (!dir) return false;
    // The snapshot is taken whole first, so `visit` runs without the lock.
    std::vector<ProcessEntry> entries;
    {
        std::lock_guard lock(seen_mu_);
        std::unordered_map<std::uint32_t, Seen> now;
        now.reserve(seen_.size() + 16);
        char path[40];
        while (dirent* e = ::readdir(dir)) {
            auto pid = parse_integer<std::uint32_t>(e->d_name);
            if (!pid || e->d_name[0] == '+' || *pid == 0) continue;
            ProcessEntry entry;
            entry.pid = *pid;
            auto known = seen_.find(*pid);
            const bool first_sighting = known == seen_.end();
            Seen seen = first_sighting ? Seen{parent_of(*pid), false, {}} : std::move(known->second);
            entry.parent_pid = seen.parent;
            std::snprintf(path, sizeof path, "/proc/%u/exe", *pid);
            if (auto target = read_link(path); target && !target->empty()) {
                if (target->size() > kDeletedSuffix.size() && target->ends_with(kDeletedSuffix))
                    target->resize(target->size() - kDeletedSuffix.size());
                entry.exe_file = path_file_name(*target);
                seen.link_closed = false;
            } else if (errno == EACCES || errno == EPERM) {
                // Another user's process: its command line, read once.
                if (first_sighting || !seen.link_closed) {
                    seen.link_closed = true;
                    seen.closed_name.clear();
                    if (auto full = image_path(*pid)) seen.closed_name = path_file_name(*full);
                }
                entry.exe_file = seen.closed_name;
            }
            // Any other failure (a kernel thread, a process that just
            // ended) has no executable to name.
            now.emplace(*pid, std::move(seen));
            entries.push_back(std::move(entry));
        }
        seen_ = std::move(now);
    }
    ::closedir(dir);
    for (const auto& entry : entries)
        if (!visit(entry)) break;
    return true;
}

std::optional<std::string> ProcfsProcessTable::image_path(std::uint32_t pid) const {
    if (pid == 0) return std::nullopt;
    if (auto target = read_link(proc_file(pid, "exe")); target && !target->empty()) {
        // The kernel marks an executable whose file was removed or replaced
        // after the start; the process was still started from that name.
        if (target->size() > kDeletedSuffix.size() && target->ends_with(kDeletedSuffix))
            target->resize(target->size() - kDeletedSuffix.size());
        return target;
    }
    // Another user's process: the link is closed to us, the command line is
    // not. Kernel threads have neither.
    auto cmdline = read_small_file(proc_file(pid, "cmdline"));
    if (!cmdline) return std::nullopt;
    std::string first = cmdline->substr(0, cmdline->find('\0'));
    if (first.empty()) return std::nullopt;
    return first;
}

namespace {

// A pidfd for the process, or -1 with errno set.
int open_pidfd(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) {
        errno = ESRCH;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool kill_through(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0; }

}  // namespace

bool ProcfsProcessTable::terminate(std::uint32_t pid, std::uint32_t /*exit_code*/) {
    int fd = open_pidfd(pid);
    if (fd < 0) {
        if (errno != ENOSYS) return false;
        return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
    }
    bool ok = kill_through(fd);
    ::close(fd);
    return ok;
}

bool ProcfsProcessTable::terminate_if(std::uint32_t pid, const std::function<bool(const std::string&)>& still_wanted,
                                      std::uint32_t exit_code) {
    int fd = open_pidfd(pid);
    if (fd < 0) {
        // Without pidfds the check and the signal cannot be tied together;
        // the check right before the signal is the best there is.
        if (errno != ENOSYS) return false;
        return ProcessTable::terminate_if(pid, still_wanted, exit_code);
    }
    // Read after the pidfd is held: if the id was recycled before, the
    // check sees the new program; if after, the pidfd's process is gone and
    // the signal fails.
    auto path = image_path(pid);
    bool ok = path && still_wanted(*path) && kill_through(fd);
    ::close(fd);
    return ok;
}

}  // namespace qivo::platform
