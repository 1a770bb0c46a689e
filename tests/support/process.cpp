/*
 * Starts a child with posix_spawn and collects its output on two threads, one per pipe, so that a
 * chatty child doesn't block on a full pipe. The threads append under one mutex and notify the
 * condition variable on which the text waits sleep. The exit status is polled, and once it is
 * stored the process counts as reaped and is no longer signalled. The remaining functions build an
 * environment for the program, run a child to its end and read a process's listening ports from
 * /proc.
 */
#include "support/process.hpp"

#include <sstream>

#include <fstream>

#include <filesystem>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qivo::testing {

ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args, const EnvChange& env,
                           const std::string& cwd) {
    // The child gets this process's environment with `unset` applied before `set`, so a name in
    // both ends up set.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& u : env.unset) vars.erase(u);
    for (auto& [k, v] : env.set) vars[k] = v;
    std::vector<std::string> env_strings;
    for (auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // envp and argv hold pointers into these strings, so the vectors must be complete before this
    // loop and outlive the spawn.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{exe};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipe ends out of the child; the dup2 actions below make copies on 1
    // and 2 that survive the exec.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // A signal mask is inherited across exec, so the child starts with an empty one whatever the
    // calling thread blocks.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
    }
    // The parent's write ends are closed by now, so a reader sees end of file once the last copy
    // in the child's process tree closes.
    out_thread_ = std::thread([this, fd = out_pipe[0]] { pump(fd, out_); });
    err_thread_ = std::thread([this, fd = err_pipe[0]] { pump(fd, err_); });
}

ChildProcess::~ChildProcess() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child; the joins below do nothing when wait has already joined the
        // threads.
        wait(std::chrono::seconds{10});
    }
    if (out_thread_.joinable()) out_thread_.join();
    if (err_thread_.joinable()) err_thread_.join();
}

void ChildProcess::pump(int fd, std::string& sink) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // The lock is taken after the read, so out() and err() are not held up while the pipe is
        // silent.
        std::lock_guard lock(mu_);
        sink.append(buf, static_cast<std::size_t>(n));
        cv_.notify_all();
    }
    ::close(fd);
}

// The status is checked before the deadline, so a zero timeout still polls once. Later calls
// return the stored status, as a pid can be reaped only once.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // An exit(3) gives 3; a death by SIGKILL, signal 9, gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            // Joining here means that out() and err() are complete once a status is returned.
            if (out_thread_.joinable()) out_thread_.join();
            if (err_thread_.joinable()) err_thread_.join();
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
}

void ChildProcess::signal(int sig) {
    // After reaping, the pid may belong to another process, so nothing is sent.
    if (!status_) ::kill(pid_, sig);
}

bool ChildProcess::wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // The whole collected text is searched each time, so a match split over two reads, or one that
    // arrived before the call, is found.
    return cv_.wait_for(lock, timeout, [&] { return err_.find(text) != std::string::npos; });
}

bool ChildProcess::wait_for_stdout(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return out_.find(text) != std::string::npos; });
}

std::string ChildProcess::out() const {
    std::lock_guard lock(mu_);
    return out_;
}

std::string ChildProcess::err() const {
    std::lock_guard lock(mu_);
    return err_;
}

std::set<std::uint16_t> listening_ports(pid_t pid) {
    std::set<std::string> inodes;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        auto target = std::filesystem::read_symlink(entry.path(), ec).string();
        // The link reads like "socket:[12345]": 14 characters, of which 8 lead and 1 closes, so
        // substr(8, 5) gives the inode "12345".
        if (!ec && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::uint16_t> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // State 0A is LISTEN. The port is the hexadecimal part after the colon:
            // "0100007F:1F90" gives 8080.
            if (state == "0A" && inodes.contains(inode))
                ports.insert(static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
        }
    }
    return ports;
}

EnvChange app_env(const std::string& data_dir) {
    EnvChange env;
    env.set["XDG_DATA_HOME"] = data_dir;
    env.unset = {"QIVO_GC_CAPTURE_DLL", "QIVO_COPLAY_DLL", "DISPLAY", "WAYLAND_DISPLAY"};
    return env;
}

ProcessResult run_process(const std::string& exe, const std::vector<std::string>& args, const EnvChange& env,
                          std::chrono::milliseconds timeout) {
    ChildProcess child(exe, args, env);
    auto code = child.wait(timeout);
    // On a timeout the child is killed and waited for again, so the result normally shows 137; -1
    // is left for a child that still can't be reaped.
    if (!code) {
        child.signal(SIGKILL);
        code = child.wait(std::chrono::seconds{10});
    }
    return ProcessResult{code.value_or(-1), child.out(), child.err()};
}

}  // namespace qivo::testing
