#pragma once
// Every program this one starts is started here, in one of two forms:
//
// - ChildProcess: a program owned by this one until it has been reaped. An
//   argument vector handed over whole (no shell), an environment of this
//   process plus the caller's additions, a working folder, and each
//   standard stream on the null device, on a pipe to this process, or
//   shared with it. The object never lets its process outlive it: when it
//   goes away with the process still unreaped, the process and its process
//   group are killed and the process reaped. Nor does the process outlive
//   this program, however this program ends (a kill -9 included): the
//   kernel sends it SIGKILL when this program dies.
// - start_detached_process: a program the user asked for (the game through
//   Steam, for example), which must go on running when this one ends. It
//   runs in a session of its own with its standard streams on the null
//   device, and is reaped in the background when it ends.
//
// Either way the new process holds no descriptor of this program beyond its
// three standard streams, whatever their close-on-exec flags (a socket of
// the local server never reaches a child), and runs in a process group of
// its own, with the default actions for SIGPIPE and SIGCHLD and no signal
// blocked.
//
// On Linux the child is forked by one thread that lives as long as the
// program (the parent-death signal belongs to the thread that forked), sets
// PR_SET_PDEATHSIG to SIGKILL (and ends at once when this program already
// died before that, as getppid then tells), takes its own process group,
// closes every descriptor from 3 up (close_range, else a close loop) and
// executes the program. On Windows the same interface creates the process
// suspended with only its three standard handles inheritable (the
// PROC_THREAD_ATTRIBUTE_HANDLE_LIST attribute), in a new process group
// (CREATE_NEW_PROCESS_GROUP), assigns an owned child to a job object of this
// program with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE (the job's handle closes
// with this program, which ends the child) before resuming it, and leaves a
// detached one out of the job.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qivo::platform {

enum class ChildStream { Null, Pipe, Inherit };

struct ChildOptions {
    std::filesystem::path program;
    // The arguments after the program's own name.
    std::vector<std::string> args;
    // Variables set (or replaced) on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> env;
    // The working folder; this process's own when none.
    std::optional<std::filesystem::path> cwd;
    ChildStream in = ChildStream::Null;
    ChildStream out = ChildStream::Inherit;
    ChildStream err = ChildStream::Inherit;
};

class ChildProcess {
public:
    // Starts the program; the operating system's text when it cannot.
    static Result<ChildProcess> spawn(const ChildOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // Without waiting: the exit code once the process has ended (128 + the
    // signal for a death by signal), nothing while it runs, or the operating
    // system's text when the question fails.
    Result<std::optional<int>> try_wait();
    // Ends the process and what it started in its process group, at once;
    // errors are ignored.
    void kill();
    // Waits for the end and gives the exit code as try_wait() does (-1 when
    // the wait fails).
    int wait();

    // Appends to `sink` what the piped standard output holds now, without
    // waiting, keeping `sink` at most `cap` bytes (the rest is read and
    // dropped). Whether the pipe is still open.
    bool read_stdout(std::string& sink, std::size_t cap);
    // The same, except that what does not fit in `cap` stays in the pipe for
    // the next call instead of being dropped.
    bool read_stdout_some(std::string& sink, std::size_t cap);
    // The same as read_stdout for piped standard error.
    bool read_stderr(std::string& sink, std::size_t cap);

    // Waits up to `timeout` until one of the open pipes has something to
    // read or has been closed by the child (with no pipe open, the whole
    // `timeout`).
    void wait_readable(std::chrono::milliseconds timeout) const;

private:
    ChildProcess() = default;
    void close_pipes();

    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    int out_fd_ = -1;
    int err_fd_ = -1;
};

// Starts `program` with `args` (not counting the program itself) and does
// not wait for it (see above). Its process id, or the operating system's
// text ("<message> (os error N)") when it cannot be started.
Result<pid_t> start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace qivo::platform
