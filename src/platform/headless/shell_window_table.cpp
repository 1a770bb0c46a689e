#include "platform/headless/shell_window_table.hpp"

#include <unistd.h>

#include "platform/shell.hpp"

namespace qivo::platform {

ShellWindowTable::ShellWindowTable(Shell& shell) : shell_(shell) {}

std::vector<WindowInfo> ShellWindowTable::top_level_windows() {
    auto self = static_cast<std::uint32_t>(::getpid());
    std::vector<WindowInfo> out;
    for (const auto& label : shell_.window_labels()) {
        WindowId id;
        {
            std::lock_guard lock(mu_);
            auto [it, added] = ids_.try_emplace(label, next_id_);
            if (added) ++next_id_;
            id = it->second;
        }
        out.push_back(WindowInfo{id, self, shell_.is_visible(label).value_or(false), false});
    }
    return out;
}

std::optional<std::string> ShellWindowTable::label_of(WindowId id) const {
    std::lock_guard lock(mu_);
    for (const auto& [label, known] : ids_)
        if (known == id) return label;
    return std::nullopt;
}

bool ShellWindowTable::set_foreground(WindowId id) {
    auto label = label_of(id);
    return label && shell_.focus(*label).has_value();
}

bool ShellWindowTable::post_close(WindowId id) {
    auto label = label_of(id);
    return label && shell_.request_close(*label).has_value();
}

}  // namespace qivo::platform
