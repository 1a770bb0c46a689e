#pragma once
// Processes and their top-level windows, as the game-side utilities need
// them: which programs run, the executable of a process, ending a process;
// and the desktop's top-level windows with their owning process, the
// foreground window, bringing a window to the front and asking one to close.
//
// Implementations: linux/ (procfs; X11 where there is a display) and
// headless/ (tables that tests fill; the shell's own windows when there is no
// display).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qivo::platform {

class Shell;

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    // The executable's file name as the system gives it (not lower-cased);
    // empty when it cannot be read.
    std::string exe_file;
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Visits every process of one snapshot in turn until `visit` returns
    // false. Returns false when the process list cannot be read at all.
    virtual bool walk(const std::function<bool(const ProcessEntry&)>& visit) const = 0;

    // The full path of the process's executable, or nothing when the process
    // cannot be read.
    virtual std::optional<std::string> image_path(std::uint32_t pid) const = 0;

    // Ends the process at once (the system's unconditional end; where the
    // system lets the caller choose, with `exit_code`). False when the
    // process cannot be opened or ended.
    virtual bool terminate(std::uint32_t pid, std::uint32_t exit_code) = 0;

    // Ends the process as terminate() does, but only when `still_wanted`
    // accepts the full path of its executable as read immediately before the
    // end, so an id the system gave to another program after a listing is
    // left alone. False when the process is not ended.
    virtual bool terminate_if(std::uint32_t pid, const std::function<bool(const std::string&)>& still_wanted,
                              std::uint32_t exit_code);

    // Every process of one snapshot; nothing when the list cannot be read.
    std::optional<std::vector<ProcessEntry>> snapshot() const;
};

// The processes of this machine (procfs on Linux).
ProcessTable& system_process_table();

using WindowId = std::uint64_t;

struct WindowInfo {
    WindowId id = 0;
    std::uint32_t pid = 0;  // 0 when the owning process is not known
    bool visible = false;
    bool owned = false;  // has an owner window (a dialog of another window)
    bool operator==(const WindowInfo&) const = default;
};

class WindowTable {
public:
    virtual ~WindowTable() = default;

    // The top-level windows, topmost first.
    virtual std::vector<WindowInfo> top_level_windows() = 0;
    // The window the user works in, or nothing.
    virtual std::optional<WindowInfo> foreground_window() = 0;
    // Brings the window to the front and gives it the input focus; it is not
    // restored, shown or moved. Returns whether the request was made.
    virtual bool set_foreground(WindowId id) = 0;
    // Asks the window to close (the polite request a program may refuse).
    // Returns whether the request was sent.
    virtual bool post_close(WindowId id) = 0;
};

// The desktop's windows: X11 when a display can be opened (one connection
// for the process, opened on first use), otherwise the windows that `shell`
// holds, which all belong to this process.
std::shared_ptr<WindowTable> desktop_window_table(Shell& shell);

}  // namespace qivo::platform
