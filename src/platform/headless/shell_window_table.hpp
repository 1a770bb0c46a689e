#pragma once
// The windows of a shell as a window table: without a display the only
// top-level windows are the program's own, so every one belongs to this
// process. Bringing one to the front focuses it through the shell; asking it
// to close goes through the shell's close request, which the window-event
// handler may refuse. The shell cannot say which window has the focus, so
// there is no foreground window.
#include <map>
#include <mutex>

#include "platform/process_table.hpp"

namespace qivo::platform {

class ShellWindowTable final : public WindowTable {
public:
    explicit ShellWindowTable(Shell& shell);

    std::vector<WindowInfo> top_level_windows() override;
    std::optional<WindowInfo> foreground_window() override { return std::nullopt; }
    bool set_foreground(WindowId id) override;
    bool post_close(WindowId id) override;

private:
    std::optional<std::string> label_of(WindowId id) const;

    Shell& shell_;
    mutable std::mutex mu_;
    std::map<std::string, WindowId, std::less<>> ids_;
    WindowId next_id_ = 1;
};

}  // namespace qivo::platform
