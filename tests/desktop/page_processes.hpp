#pragma once
// The program's web page processes, found among its descendants by name.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qivo::testing {

// The running web page processes among the descendants of `root`.
inline std::vector<pid_t> page_processes_of(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        names[pid] = line.substr(open + 1, close - open - 1);
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2) children.emplace(ppid, pid);
        // An ended process not yet reaped by its parent is no longer one.
        if (state == 'Z') names[pid].clear();
    }
    std::vector<pid_t> out, todo{root};
    while (!todo.empty()) {
        const pid_t at = todo.back();
        todo.pop_back();
        for (auto [it, end] = children.equal_range(at); it != end; ++it) {
            todo.push_back(it->second);
            if (names[it->second].starts_with("WebKitWebProces")) out.push_back(it->second);
        }
    }
    return out;
}

}  // namespace qivo::testing
