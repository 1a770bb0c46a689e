#pragma once
// A program started by this one and owned by it until it has been reaped:
// an argument vector handed over whole (no shell), an environment of this
// process plus the caller's additions, a working folder, and each standard
// stream on the null device, on a pipe to this process, or shared with it.
//
// The object never lets its process outlive it: when it goes away with the
// process still unreaped, the process is killed and reaped.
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
    // Ends the process at once; errors are ignored.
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

}  // namespace qivo::platform
