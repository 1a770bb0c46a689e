#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

extern char** environ;

namespace qivo::platform {

namespace {

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reads what `fd` holds now into `sink` (at most `cap` bytes kept); closes
// the descriptor at the end of the stream. Whether it is still open.
bool drain_pipe(int& fd, std::string& sink, std::size_t cap, bool leave_rest = false) {
    if (fd < 0) return false;
    char buf[4096];
    for (;;) {
        std::size_t want = sizeof buf;
        if (leave_rest) {
            if (sink.size() >= cap) return true;
            want = std::min(want, cap - sink.size());
        }
        ssize_t n = ::read(fd, buf, want);
        if (n > 0) {
            std::size_t room = sink.size() < cap ? cap - sink.size() : 0;
            sink.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        ::close(std::exchange(fd, -1));  // end of the stream, or an error that ends the reading
        return false;
    }
}

// posix_spawn's file actions, released on every path.
struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { ::posix_spawn_file_actions_init(&actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const ChildOptions& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    for (const auto& [name, value] : options.env) env[name] = value;
    std::vector<std::string> env_text;
    env_text.reserve(env.size());
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text;
    argv_text.push_back(options.program.string());
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    FileActions fa;
    // pipes[1] for standard output, pipes[2] for standard error.
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    auto close_all = [&] {
        for (auto& pipe : pipes)
            for (int& fd : pipe)
                if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    const ChildStream streams[3] = {options.in, options.out, options.err};
    for (int fd = 0; fd < 3; ++fd) {
        if (streams[fd] == ChildStream::Null) {
            ::posix_spawn_file_actions_addopen(&fa.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        } else if (streams[fd] == ChildStream::Pipe) {
            if (fd == 0) return fail("standard input cannot be piped");
            if (::pipe2(pipes[fd], O_CLOEXEC) != 0) {
                const int err = errno;
                close_all();
                return fail(os_error_text(err));
            }
            ::posix_spawn_file_actions_adddup2(&fa.actions, pipes[fd][1], fd);
        }
    }
    if (options.cwd) ::posix_spawn_file_actions_addchdir_np(&fa.actions, options.cwd->c_str());

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &fa.actions, nullptr, argv.data(), envp.data());
    if (rc != 0) {
        close_all();
        return fail(os_error_text(rc));
    }
    ChildProcess child;
    child.pid_ = pid;
    int* const ends[3] = {nullptr, &child.out_fd_, &child.err_fd_};
    for (int fd = 1; fd < 3; ++fd) {
        if (pipes[fd][0] < 0) continue;
        ::close(std::exchange(pipes[fd][1], -1));
        *ends[fd] = std::exchange(pipes[fd][0], -1);
        ::fcntl(*ends[fd], F_SETFL, ::fcntl(*ends[fd], F_GETFL) | O_NONBLOCK);
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exit_code_) {
        kill();
        wait();
    }
    close_pipes();
}

void ChildProcess::close_pipes() {
    if (out_fd_ >= 0) ::close(std::exchange(out_fd_, -1));
    if (err_fd_ >= 0) ::close(std::exchange(err_fd_, -1));
}

Result<std::optional<int>> ChildProcess::try_wait() {
    if (exit_code_) return exit_code_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return fail(os_error_text(errno));
    if (r == 0) return std::optional<int>();
    exit_code_ = exit_code_of(status);
    return exit_code_;
}

void ChildProcess::kill() {
    if (pid_ > 0 && !exit_code_) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    if (exit_code_) return *exit_code_;
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        // Already reaped or not ours: nothing is left to wait for.
        exit_code_ = -1;
        return -1;
    }
    exit_code_ = exit_code_of(status);
    return *exit_code_;
}

bool ChildProcess::read_stdout(std::string& sink, std::size_t cap) { return drain_pipe(out_fd_, sink, cap); }

bool ChildProcess::read_stdout_some(std::string& sink, std::size_t cap) {
    return drain_pipe(out_fd_, sink, cap, true);
}

bool ChildProcess::read_stderr(std::string& sink, std::size_t cap) { return drain_pipe(err_fd_, sink, cap); }

void ChildProcess::wait_readable(std::chrono::milliseconds timeout) const {
    pollfd fds[2];
    nfds_t n = 0;
    for (int fd : {out_fd_, err_fd_})
        if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 60'000);
    ::poll(n ? fds : nullptr, n, static_cast<int>(ms));
}

}  // namespace qivo::platform
