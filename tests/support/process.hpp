#pragma once
// A real child process for tests: started with a changed environment, its
// standard output and error collected, waited for with a time limit.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <set>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qivo::testing {

struct EnvChange {
    std::map<std::string, std::string> set;
    std::vector<std::string> unset;
};

class ChildProcess {
public:
    ChildProcess(const std::string& exe, const std::vector<std::string>& args, const EnvChange& env,
                 const std::string& cwd = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code, or nothing when it has not ended within `timeout`
    // (a death by signal gives 128 + the signal).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void signal(int sig);
    // Waits until standard error holds `text`.
    bool wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout);
    // Waits until standard output holds `text`.
    bool wait_for_stdout(const std::string& text, std::chrono::milliseconds timeout);
    std::string out() const;
    std::string err() const;

private:
    void pump(int fd, std::string& sink);

    pid_t pid_ = -1;
    std::optional<int> status_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::string out_, err_;
    std::thread out_thread_, err_thread_;
};

// The environment for starting the program itself in a test: its data folder
// in `data_dir`, no display, no child-role variables.
EnvChange app_env(const std::string& data_dir);

// The TCP ports that process `pid` listens on: its socket descriptors matched
// against the system's tables of listening sockets.
std::set<std::uint16_t> listening_ports(pid_t pid);

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs to the end (killed after `timeout`).
ProcessResult run_process(const std::string& exe, const std::vector<std::string>& args, const EnvChange& env,
                          std::chrono::milliseconds timeout = std::chrono::seconds{30});

}  // namespace qivo::testing
