#include "platform/process_table.hpp"

#include <mutex>

#include "core/text.hpp"
#include "platform/headless/shell_window_table.hpp"
#include "platform/linux/procfs_process_table.hpp"
#include "platform/linux/x11_window_table.hpp"

namespace qivo::platform {

std::optional<std::vector<ProcessEntry>> ProcessTable::snapshot() const {
    std::vector<ProcessEntry> out;
    if (!walk([&](const ProcessEntry& e) {
            out.push_back(e);
            return true;
        }))
        return std::nullopt;
    return out;
}

bool ProcessTable::terminate_if(std::uint32_t pid, const std::function<bool(const std::string&)>& still_wanted,
                                std::uint32_t exit_code) {
    auto path = image_path(pid);
    return path && still_wanted(*path) && terminate(pid, exit_code);
}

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
