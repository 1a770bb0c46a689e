// The children this program starts: what they hold of it, their process
// group, and that an owned child never outlives the program, however the
// program ends.
#include "platform/child_process.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo::platform {
namespace {

using namespace std::chrono_literals;

// "R", "S", "Z"..., or nothing once the process is gone.
std::optional<std::string> proc_state(pid_t pid) {
    auto stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
    return stat->substr(close + 2, 1);
}

bool running(pid_t pid) {
    auto state = proc_state(pid);
    return state && *state != "Z" && *state != "X";
}

// Fields 5 and 6 of /proc/PID/stat: the process group and the session.
std::pair<long, long> group_and_session(pid_t pid) {
    auto stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return {-1, -1};
    std::istringstream rest(stat->substr(stat->rfind(')') + 2));
    std::string state;
    long ppid = 0, pgrp = -1, session = -1;
    rest >> state >> ppid >> pgrp >> session;
    return {pgrp, session};
}

// The open descriptors of a process and what each one names.
std::map<int, std::string> open_fds(pid_t pid) {
    std::map<int, std::string> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[256] = {};
        const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        out[std::stoi(e->d_name)] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
    }
    ::closedir(d);
    return out;
}

// Waits up to `bound` until the process has ended (gone, or a zombie no one
// has reaped yet).
bool ends_within(pid_t pid, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (running(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(ChildLayer, OwnedChildrenEndWithTheProgramAndNoChildHoldsItsSockets) {
    testing::ChildProcess program(QIVO_FAKE_CHILD_PARENT, {"/bin/sleep", "120"}, {});
    ASSERT_TRUE(program.wait_for_stdout("ready\n", 30s)) << program.out() << program.err();

    std::istringstream lines(program.out());
    std::set<std::string> socket_links;
    std::map<std::string, pid_t> children;
    for (std::string word; lines >> word;) {
        if (word == "sockets") {
            std::string rest;
            std::getline(lines, rest);
            std::istringstream inodes(rest);
            for (std::string inode; inodes >> inode;) socket_links.insert("socket:[" + inode + "]");
        } else if (word != "ready") {
            long pid = 0;
            lines >> pid;
            children[word] = static_cast<pid_t>(pid);
        }
    }
    ASSERT_EQ(socket_links.size(), 5u) << program.out();
    // The sockets are the program's, none of them close-on-exec.
    std::size_t held = 0;
    for (const auto& [fd, target] : open_fds(program.pid())) held += socket_links.count(target);
    ASSERT_EQ(held, 5u);

    struct Case {
        const char* name;
        bool own_session;     // detached: a session of its own as well
        bool outlives_kill;   // only a program the user asked for survives
    };
    const Case cases[] = {
        {"owned", false, false},
        {"worker", false, false},  // started by a thread that has ended since
        {"detached", true, true},
    };
    // A parent-death signal tied to the worker thread would have fired when
    // it ended, before "ready".
    std::this_thread::sleep_for(200ms);
    for (const auto& c : cases) {
        ASSERT_TRUE(children.contains(c.name)) << program.out();
        const pid_t pid = children[c.name];
        EXPECT_TRUE(running(pid)) << c.name;
        const auto fds = open_fds(pid);
        std::set<int> numbers;
        for (const auto& [fd, target] : fds) {
            numbers.insert(fd);
            EXPECT_FALSE(socket_links.contains(target)) << c.name << " holds fd " << fd << " " << target;
        }
        EXPECT_EQ(numbers, (std::set<int>{0, 1, 2})) << c.name;
        const auto [group, session] = group_and_session(pid);
        EXPECT_EQ(group, pid) << c.name << ": a process group of its own";
        EXPECT_EQ(session == pid, c.own_session) << c.name;
    }

    program.signal(SIGKILL);
    ASSERT_TRUE(program.wait(10s).has_value());
    for (const auto& c : cases) {
        const pid_t pid = children[c.name];
        if (c.outlives_kill) {
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(running(pid)) << c.name;
            ::kill(pid, SIGKILL);
        } else if (!ends_within(pid, 1s)) {
            ADD_FAILURE() << c.name << " outlived the program";
            ::kill(pid, SIGKILL);
        }
    }
}

// Reads the child's standard output until it closes (or 60 s pass), and
// its standard error meanwhile into `err`: a waiting standard error would
// otherwise wake every wait at once.
std::string read_all_stdout(ChildProcess& child, std::string& err) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (child.read_stdout(out, 1 << 16) && std::chrono::steady_clock::now() < deadline) {
        child.read_stderr(err, 1 << 16);
        child.wait_readable(50ms);
    }
    child.read_stderr(err, 1 << 16);
    return out;
}

TEST(ChildLayer, StreamsFolderAndFailuresOfAStart) {
    testing::TempDir dir;
    ChildOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "echo out; echo err >&2; pwd; echo \"$QIVO_CHILD_VAR\""};
    options.env = {{"QIVO_CHILD_VAR", "given"}};
    options.cwd = dir.path();
    options.out = ChildStream::Pipe;
    options.err = ChildStream::Pipe;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error();
    std::string err;
    EXPECT_EQ(read_all_stdout(*child, err), "out\n" + std::filesystem::canonical(dir.path()).string() + "\ngiven\n");
    EXPECT_EQ(err, "err\n");
    EXPECT_EQ(child->wait(), 0);

    struct Refused {
        const char* name;
        std::filesystem::path program;
        std::optional<std::filesystem::path> cwd;
        const char* text;
    };
    const Refused refused[] = {
        {"no such program", dir / "missing", std::nullopt, "No such file or directory (os error 2)"},
        {"a folder as the program", dir.path(), std::nullopt, "Permission denied (os error 13)"},
        {"no such working folder", "/bin/true", dir / "missing", "No such file or directory (os error 2)"},
    };
    for (const auto& r : refused) {
        ChildOptions o;
        o.program = r.program;
        o.cwd = r.cwd;
        auto started = ChildProcess::spawn(o);
        ASSERT_FALSE(started) << r.name;
        EXPECT_EQ(started.error(), r.text) << r.name;
        if (!r.cwd) {
            EXPECT_FALSE(start_detached_process(r.program, {})) << r.name;
        }
    }
}

TEST(ChildLayer, KillEndsWhatTheChildStartedInItsGroup) {
    ChildOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "sleep 120 & echo $!; wait"};
    options.out = ChildStream::Pipe;
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error();
    std::string out;
    for (int i = 0; i < 200 && out.find('\n') == std::string::npos; ++i) {
        child->wait_readable(50ms);
        child->read_stdout(out, 1024);
    }
    const pid_t grandchild = static_cast<pid_t>(std::stol(out));
    ASSERT_TRUE(running(grandchild));
    child->kill();
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
    EXPECT_TRUE(ends_within(grandchild, 5s));
}

}  // namespace
}  // namespace qivo::platform
