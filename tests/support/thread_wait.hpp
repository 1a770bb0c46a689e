#pragma once

// Lets a test see that another of its threads is blocked, instead of
// guessing with a sleep: the kernel reports a thread waiting on a lock or a
// condition as sleeping ('S').

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace qivo::testing {

inline long this_thread_tid() { return static_cast<long>(::syscall(SYS_gettid)); }

// True once thread `tid` of this process is asleep, false if it is not within
// `limit` (or has ended).
inline bool wait_until_thread_sleeps(long tid, std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    const auto path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(path);
        std::string stat;
        if (!std::getline(in, stat)) return false;
        // The state follows the command name, which ends at the last ')'.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return false;
}

}  // namespace qivo::testing
