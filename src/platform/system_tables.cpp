// The tables of this machine the program reads: its processes from procfs,
// its windows from X11 where a display opens (the shell's own otherwise).
#include <mutex>

#include "core/text.hpp"
#include "platform/headless/shell_window_table.hpp"
#include "platform/linux/procfs_process_table.hpp"
#include "platform/linux/x11_window_table.hpp"
#include "platform/process_table.hpp"

namespace qivo::platform {

ProcessTable& system_process_table() {
    static ProcfsProcessTable table;
    return table;
}

std::shared_ptr<WindowTable> desktop_window_table(Shell& shell) {
    static std::once_flag once;
    static std::shared_ptr<WindowTable> x11;
    std::call_once(once, [] {
        auto display = env_var("DISPLAY");
        if (!display || display->empty()) return;
        if (auto table = X11WindowTable::open(*display)) x11 = std::move(*table);
    });
    if (x11) return x11;
    return std::make_shared<ShellWindowTable>(shell);
}

}  // namespace qivo::platform
