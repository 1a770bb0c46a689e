#pragma once
// Process and window tables that a test fills: processes with the image path
// they report (or none, for a process that cannot be read), windows in their
// order with the foreground window. Every request made of them is recorded.
#include <mutex>
#include <utility>

#include "platform/process_table.hpp"

namespace qivo::platform {

class HeadlessProcessTable final : public ProcessTable {
public:
    // A process whose executable is `image_path` (nothing: unreadable).
    void add(std::uint32_t pid, std::optional<std::string> image_path, std::uint32_t parent_pid = 0);

    bool walk(const std::function<bool(const ProcessEntry&)>& visit) const override;
    std::optional<std::string> image_path(std::uint32_t pid) const override;
    // Removes the process and records (pid, exit code); false for an unknown id.
    bool terminate(std::uint32_t pid, std::uint32_t exit_code) override;

    std::vector<std::pair<std::uint32_t, std::uint32_t>> terminated() const;

private:
    struct Process {
        std::uint32_t pid;
        std::uint32_t parent_pid;
        std::optional<std::string> image_path;
    };
    mutable std::mutex mu_;
    std::vector<Process> processes_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> terminated_;
};

class HeadlessWindowTable final : public WindowTable {
public:
    void set_windows(std::vector<WindowInfo> topmost_first);
    void set_foreground_window(std::optional<WindowInfo> window);

    std::vector<WindowInfo> top_level_windows() override;
    std::optional<WindowInfo> foreground_window() override;
    // Records the request and makes the window (when known) the foreground one.
    bool set_foreground(WindowId id) override;
    bool post_close(WindowId id) override;

    std::vector<WindowId> foreground_requests() const;
    std::vector<WindowId> close_requests() const;

private:
    mutable std::mutex mu_;
    std::vector<WindowInfo> windows_;
    std::optional<WindowInfo> foreground_;
    std::vector<WindowId> foreground_requests_;
    std::vector<WindowId> close_requests_;
};

}  // namespace qivo::platform
