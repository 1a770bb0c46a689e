#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/panic.hpp"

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

// Descriptors of this side, closed on every way out.
struct Fds {
    std::vector<int> fds;
    ~Fds() {
        for (int fd : fds) ::close(fd);
    }
    // Keeps `fd`, moved above the standard streams (so that setting up the
    // child's streams never overwrites one source with another) and
    // close-on-exec. -1 when that fails.
    int keep(int fd) {
        if (fd >= 0 && fd < 3) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            fd = moved;
        }
        if (fd >= 0) fds.push_back(fd);
        return fd;
    }
    void close_now(int fd) {
        if (auto it = std::find(fds.begin(), fds.end(), fd); it != fds.end()) {
            fds.erase(it);
            ::close(fd);
        }
    }
    int release(int fd) {
        std::erase(fds, fd);
        return fd;
    }
};

// Everything the new process needs, made before the fork: between the fork
// and the exec the child makes system calls only (no allocation, no lock).
struct SpawnPlan {
    std::vector<std::string> argv_text;
    std::vector<std::string> env_text;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::optional<std::string> cwd;
    // The descriptor each standard stream is given; -1 keeps this process's.
    int stdio[3] = {-1, -1, -1};
    bool detached = false;
    pid_t parent = 0;

    void finish() {
        for (auto& s : argv_text) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : env_text) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// Closes [first, last], by close_range, else one by one up to the
// descriptor limit.
void close_span(unsigned first, unsigned last) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    rlimit limit{};
    unsigned top = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        top = static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, ~0U));
    for (unsigned fd = first; fd <= last && fd < top; ++fd) ::close(static_cast<int>(fd));
}

// The child between fork and exec. `report` (close-on-exec) carries the
// errno of a step that failed; it closes unwritten when the exec succeeds.
[[noreturn]] void run_child(const SpawnPlan& plan, int report) {
    const auto give_up = [report](int err) {
        ssize_t ignored = ::write(report, &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    };
    // No handler of this program may run in the child once signals are let
    // through below; ignored SIGPIPE and SIGCHLD go back to their defaults.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_DFL) continue;
        if (old.sa_handler == SIG_IGN && sig != SIGPIPE && sig != SIGCHLD) continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
    }
    if (plan.detached) {
        if (::setsid() < 0) give_up(errno);
    } else {
        if (::setpgid(0, 0) != 0) give_up(errno);
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up(errno);
        // The program died before the signal was armed: nobody would end
        // this child now.
        if (::getppid() != plan.parent) ::_exit(127);
    }
    for (int fd = 0; fd < 3; ++fd)
        if (plan.stdio[fd] >= 0 && ::dup2(plan.stdio[fd], fd) < 0) give_up(errno);
    // report is above the standard streams (Fds::keep).
    close_span(3, static_cast<unsigned>(report) - 1);
    close_span(static_cast<unsigned>(report) + 1, ~0U);
    if (plan.cwd && ::chdir(plan.cwd->c_str()) != 0) give_up(errno);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    give_up(errno);
    ::_exit(127);
}

// Forks and executes; the new process id, or the errno text of the step
// that failed in the child.
Result<pid_t> fork_child(const SpawnPlan& plan) {
    Fds fds;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    const int read_end = fds.keep(report[0]);
    const int write_end = fds.keep(report[1]);
    if (read_end < 0 || write_end < 0) return fail(os_error_text(EMFILE));
    const pid_t pid = ::fork();
    if (pid < 0) return fail(os_error_text(errno));
    if (pid == 0) run_child(plan, write_end);
    fds.close_now(write_end);
    int err = 0;
    std::size_t got = 0;
    while (got < sizeof err) {
        const ssize_t n = ::read(read_end, reinterpret_cast<char*>(&err) + got, sizeof err - got);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    if (got == 0) return pid;  // the exec closed the report
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(os_error_text(got == sizeof err ? err : EIO));
}

// The one thread that forks every child. The parent-death signal is sent
// when the thread that forked the child ends, not the program: a child
// forked by a worker thread would be killed when that worker ends. This
// thread lives as long as the program, with every signal blocked, so that
// no handler runs in a child before it has reset its signals.
class Spawner {
public:
    Spawner() {
        std::thread([this] { loop(); }).detach();
    }

    // Runs `job` on the spawner thread and waits until it has run.
    void run(const std::function<void()>& job) {
        Pending pending{&job};
        std::unique_lock lock(mu_);
        queue_.push_back(&pending);
        work_.notify_one();
        done_.wait(lock, [&] { return pending.done; });
    }

private:
    struct Pending {
        const std::function<void()>* job;
        bool done = false;
    };

    void loop() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        ::pthread_setname_np(::pthread_self(), "child-spawner");
        std::unique_lock lock(mu_);
        for (;;) {
            work_.wait(lock, [&] { return !queue_.empty(); });
            Pending* next = queue_.front();
            queue_.pop_front();
            lock.unlock();
            run_guarded("child-spawner", *next->job);
            lock.lock();
            next->done = true;
            done_.notify_all();
        }
    }

    std::mutex mu_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Pending*> queue_;
};

// The process's spawner, started on first use. Never destroyed: a child may
// be started while the program ends. A copy of this process made by fork
// alone gets a spawner of its own (the thread did not come with it).
Result<Spawner*> spawner() {
    static std::mutex mu;
    static Spawner* current = nullptr;
    static pid_t owner = 0;
    std::lock_guard lock(mu);
    if (!current || owner != ::getpid()) {
        try {
            current = new Spawner;
        } catch (const std::system_error& e) {
            return fail("no thread to start programs from: " + os_error_text(e.code().value()));
        }
        owner = ::getpid();
    }
    return current;
}

Result<pid_t> spawn_plan(SpawnPlan& plan) {
    plan.finish();
    plan.parent = ::getpid();
    auto s = spawner();
    if (!s) return fail(s.error());
    Result<pid_t> started = fail("the program could not be started");
    (*s)->run([&] { started = fork_child(plan); });
    return started;
}

// This process's environment with `changes` set on top, as NAME=value texts.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    for (const auto& [name, value] : changes) env[name] = value;
    std::vector<std::string> out;
    out.reserve(env.size());
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

std::vector<std::string> argument_vector(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> out;
    out.reserve(args.size() + 1);
    out.push_back(program.string());
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

// The null device, opened once for every stream that goes there.
int null_device(Fds& fds, int& cached) {
    if (cached < 0) cached = fds.keep(::open("/dev/null", O_RDWR | O_CLOEXEC));
    return cached;
}

// Waits for the child so that it does not stay behind as a zombie.
void reap_in_background(pid_t pid) {
    std::thread([pid] {
        run_guarded("process-reaper", [pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        });
    }).detach();
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const ChildOptions& options) {
    SpawnPlan plan;
    plan.argv_text = argument_vector(options.program, options.args);
    plan.env_text = environment_with(options.env);
    if (options.cwd) plan.cwd = options.cwd->string();

    Fds fds;
    int null_fd = -1;
    // The reading ends of the pipes of standard output and error.
    int read_ends[3] = {-1, -1, -1};
    const ChildStream streams[3] = {options.in, options.out, options.err};
    for (int fd = 0; fd < 3; ++fd) {
        if (streams[fd] == ChildStream::Null) {
            plan.stdio[fd] = null_device(fds, null_fd);
            if (plan.stdio[fd] < 0) return fail(os_error_text(errno));
        } else if (streams[fd] == ChildStream::Pipe) {
            if (fd == 0) return fail("standard input cannot be piped");
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
            read_ends[fd] = fds.keep(ends[0]);
            plan.stdio[fd] = fds.keep(ends[1]);
            if (read_ends[fd] < 0 || plan.stdio[fd] < 0) return fail(os_error_text(EMFILE));
        }
    }

    auto pid = spawn_plan(plan);
    if (!pid) return fail(pid.error());
    ChildProcess child;
    child.pid_ = *pid;
    int* const ends[3] = {nullptr, &child.out_fd_, &child.err_fd_};
    for (int fd = 1; fd < 3; ++fd) {
        if (read_ends[fd] < 0) continue;
        *ends[fd] = fds.release(read_ends[fd]);
        ::fcntl(*ends[fd], F_SETFL, ::fcntl(*ends[fd], F_GETFL) | O_NONBLOCK);
    }
    return child;  // the child's ends and the null device close with `fds`
}

Result<pid_t> start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
    SpawnPlan plan;
    plan.argv_text = argument_vector(program, args);
    plan.env_text = environment_with({});
    plan.detached = true;
    Fds fds;
    int null_fd = -1;
    for (int& fd : plan.stdio) {
        fd = null_device(fds, null_fd);
        if (fd < 0) return fail(os_error_text(errno));
    }
    auto pid = spawn_plan(plan);
    if (!pid) return fail(pid.error());
    reap_in_background(*pid);
    return pid;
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
    if (pid_ <= 0 || exit_code_) return;
    // Unreaped, the child still holds its process id, and so its group's:
    // neither can name anything else yet.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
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
