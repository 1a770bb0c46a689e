/*
 * Stands in for the system's process and window lists with vectors that a test fills. Queries read
 * those vectors, while ending a process or activating a window changes them and leaves an entry in
 * a separate list for the test to check. Each table guards its state with its own mutex and hands
 * out copies.
 */
#include "platform/headless/headless_process_table.hpp"

#include <algorithm>

#include "platform/linux/procfs_process_table.hpp"

namespace qivo::platform {

void HeadlessProcessTable::add(std::uint32_t pid, std::optional<std::string> image_path, std::uint32_t parent_pid) {
    std::lock_guard lock(mu_);
    processes_.push_back(Process{pid, parent_pid, std::move(image_path)});
}

bool HeadlessProcessTable::walk(const std::function<bool(const ProcessEntry&)>& visit) const {
    // The visitor gets entries from a copy, with mu_ released, so it may call terminate() or add()
    // on this table without deadlock. Such changes do not alter the walk in progress.
    std::vector<Process> copy;
    {
        std::lock_guard lock(mu_);
        copy = processes_;
    }
    for (const auto& p : copy) {
        ProcessEntry e{p.pid, p.parent_pid, p.image_path ? path_file_name(*p.image_path) : std::string()};
        if (!visit(e)) break;
    }
    // A visitor that stops early still yields true.
    return true;
}

// An unknown pid and a process added without a path both give nullopt, so the result alone does
// not tell them apart.
std::optional<std::string> HeadlessProcessTable::image_path(std::uint32_t pid) const {
    std::lock_guard lock(mu_);
    for (const auto& p : processes_)
        if (p.pid == pid) return p.image_path;
    return std::nullopt;
}

bool HeadlessProcessTable::terminate(std::uint32_t pid, std::uint32_t exit_code) {
    std::lock_guard lock(mu_);
    // If a pid was added twice, one call removes the first entry and the second stays.
    auto it = std::find_if(processes_.begin(), processes_.end(), [&](const Process& p) { return p.pid == pid; });
    if (it == processes_.end()) return false;
    processes_.erase(it);
    terminated_.emplace_back(pid, exit_code);
    return true;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> HeadlessProcessTable::terminated() const {
    std::lock_guard lock(mu_);
    return terminated_;
}

void HeadlessWindowTable::set_windows(std::vector<WindowInfo> topmost_first) {
    std::lock_guard lock(mu_);
    windows_ = std::move(topmost_first);
}

void HeadlessWindowTable::set_foreground_window(std::optional<WindowInfo> window) {
    std::lock_guard lock(mu_);
    foreground_ = window;
}

std::vector<WindowInfo> HeadlessWindowTable::top_level_windows() {
    std::lock_guard lock(mu_);
    return windows_;
}

std::optional<WindowInfo> HeadlessWindowTable::foreground_window() {
    std::lock_guard lock(mu_);
    return foreground_;
}

bool HeadlessWindowTable::set_foreground(WindowId id) {
    std::lock_guard lock(mu_);
    foreground_requests_.push_back(id);
    // An id absent from windows_ leaves the foreground window as it was, yet the request is
    // recorded and answered true.
    for (const auto& w : windows_)
        if (w.id == id) foreground_ = w;
    return true;
}

bool HeadlessWindowTable::post_close(WindowId id) {
    std::lock_guard lock(mu_);
    close_requests_.push_back(id);
    return true;
}

std::vector<WindowId> HeadlessWindowTable::foreground_requests() const {
    std::lock_guard lock(mu_);
    return foreground_requests_;
}

std::vector<WindowId> HeadlessWindowTable::close_requests() const {
    std::lock_guard lock(mu_);
    return close_requests_;
}

}  // namespace qivo::platform
