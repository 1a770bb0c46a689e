#pragma once
// A program named `name` (a copy of sleep) running until this goes away, for
// the code that looks for the game or Steam by process name. Tests that use
// it share the ctest lock "game_processes".
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/process.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qivo::testing {

class NamedProcess {
public:
    explicit NamedProcess(const std::string& name) {
        std::filesystem::copy_file("/bin/sleep", dir_ / name);
        child_ = std::make_unique<ChildProcess>((dir_ / name).string(), std::vector<std::string>{"600"}, EnvChange{});
        for (int i = 0; i < 500 && !game::is_process_running(name); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        name_ = name;
    }
    ~NamedProcess() { stop(); }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    pid_t pid() const { return child_ ? child_->pid() : -1; }

    void stop() {
        if (!child_) return;
        child_->signal(SIGKILL);
        child_->wait(std::chrono::seconds{10});
        child_.reset();
        for (int i = 0; i < 500 && game::is_process_running(name_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }

private:
    TempDir dir_;
    std::string name_;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace qivo::testing
