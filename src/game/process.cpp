#include "game/process.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <set>

#include "app/app.hpp"
#include "core/unicode.hpp"
#include "platform/linux/procfs_process_table.hpp"

namespace qivo::game {

namespace {

constexpr std::uint32_t kForceCloseExitCode = 1;

// Programs known by their Windows name whose Linux client runs under a name
// of its own, which is all a Linux machine runs of them.
struct LinuxName {
    std::string_view windows;
    std::string_view on_linux;
};
constexpr LinuxName kLinuxNames[] = {{kGameExe, kLinuxGameExe}, {kSteamExe, kLinuxSteamExe}};

// Whether the comparable name of a process's executable is the program
// `wanted` (in lower case), counting the Linux names of the programs above.
bool exe_matches(std::string_view exe, std::string_view wanted) {
    if (exe == wanted) return true;
#ifdef _WIN32
    return false;
#else
    for (const auto& n : kLinuxNames)
        if (wanted == n.windows && exe == n.on_linux) return true;
    return false;
#endif
}

// A window of the program `name` that the focus and close utilities act on.
bool qualifies(const platform::WindowInfo& w, const platform::ProcessTable& processes, std::string_view name) {
    if (!w.visible || w.owned || w.pid == 0) return false;
    auto exe = process_exe_name(processes, w.pid);
    return exe && exe_matches(*exe, name);
}

}  // namespace

std::string comparable_exe_name(std::string_view file_name) { return to_lower_full(file_name); }

std::optional<std::string> process_exe_name(const platform::ProcessTable& processes, std::uint32_t pid) {
    auto path = processes.image_path(pid);
    if (!path || path->empty()) return std::nullopt;
    return comparable_exe_name(platform::path_file_name(*path));
}

std::optional<std::string> process_exe_name(std::uint32_t pid) {
    return process_exe_name(platform::system_process_table(), pid);
}

bool is_process_running(const platform::ProcessTable& processes, std::string_view name) {
    std::string wanted = to_lower_full(name);
    bool found = false;
    processes.walk([&](const platform::ProcessEntry& e) {
        found = exe_matches(comparable_exe_name(e.exe_file), wanted);
        return !found;
    });
    return found;
}

bool is_process_running(std::string_view name) { return is_process_running(platform::system_process_table(), name); }

bool game_running_shared(const platform::ProcessTable& processes, Clock& clock) {
    using namespace std::chrono_literals;
    struct Answer {
        std::mutex mu;
        const platform::ProcessTable* processes = nullptr;
        const Clock* clock = nullptr;
        Clock::Instant found_at{};
        bool running = false;
    };
    // Only the real table on the real clock is shared: a table or clock of
    // a test's own is asked each time, as it may change at any moment.
    if (&processes != &platform::system_process_table() || &clock != &Clock::system())
        return is_process_running(processes, kGameExe);
    static Answer answer;
    std::lock_guard lock(answer.mu);
    const Clock::Instant now = clock.now();
    if (answer.processes == &processes && answer.clock == &clock && now >= answer.found_at &&
        now - answer.found_at < (answer.running ? 1s : 3s))
        return answer.running;
    answer.running = is_process_running(processes, kGameExe);
    answer.processes = &processes;
    answer.clock = &clock;
    answer.found_at = now;
    return answer.running;
}

bool game_running_shared(Clock& clock) { return game_running_shared(platform::system_process_table(), clock); }

std::vector<std::string> list_processes(const platform::ProcessTable& processes) {
    std::set<std::string> names;
    processes.walk([&](const platform::ProcessEntry& e) {
        auto name = comparable_exe_name(e.exe_file);
        if (!name.empty()) names.insert(std::move(name));
        return true;
    });
    return {names.begin(), names.end()};
}

std::vector<std::string> list_processes() { return list_processes(platform::system_process_table()); }

std::uint32_t force_close_cs2(platform::ProcessTable& processes) {
    std::uint32_t count = 0;
    for (std::string_view name : {kGameExe, kDemoManagerExe}) {
        // A fresh snapshot per name; the processes are ended after the walk.
        std::vector<std::uint32_t> matching;
        processes.walk([&](const platform::ProcessEntry& e) {
            if (exe_matches(comparable_exe_name(e.exe_file), name)) matching.push_back(e.pid);
            return true;
        });
        // Each id is checked again as it is ended: the program listed may
        // have ended and its id gone to another.
        auto still_wanted = [name](const std::string& path) {
            return exe_matches(comparable_exe_name(platform::path_file_name(path)), name);
        };
        for (auto pid : matching)
            if (processes.terminate_if(pid, still_wanted, kForceCloseExitCode)) ++count;
    }
    return count;
}

std::uint32_t force_close_cs2() { return force_close_cs2(platform::system_process_table()); }

bool focus_process_window(platform::WindowTable& windows, const platform::ProcessTable& processes,
                          std::string_view name) {
    for (const auto& w : windows.top_level_windows()) {
        if (!qualifies(w, processes, name)) continue;
        windows.set_foreground(w.id);
        return true;
    }
    return false;
}

bool focus_process_window(app::App& app, std::string_view name) {
    auto windows = platform::desktop_window_table(app.shell());
    return focus_process_window(*windows, platform::system_process_table(), name);
}

std::uint32_t close_process_windows(platform::WindowTable& windows, const platform::ProcessTable& processes,
                                    std::string_view name) {
    std::uint32_t count = 0;
    for (const auto& w : windows.top_level_windows()) {
        if (!qualifies(w, processes, name)) continue;
        windows.post_close(w.id);
        ++count;
    }
    return count;
}

std::uint32_t close_process_windows(app::App& app, std::string_view name) {
    auto windows = platform::desktop_window_table(app.shell());
    return close_process_windows(*windows, platform::system_process_table(), name);
}

std::string list_processes_command() { return nlohmann::json(list_processes()).dump(); }

std::string force_close_cs2_command() { return nlohmann::json(force_close_cs2()).dump(); }

}  // namespace qivo::game
