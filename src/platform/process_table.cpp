/*
 * Builds snapshot() and terminate_if() on the virtual walk(), image_path() and terminate() that an
 * implementation supplies.
 */
#include "platform/process_table.hpp"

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
    // The order matters: an unreadable path ends the chain before still_wanted is called, and a
    // refusal leaves the process running.
    return path && still_wanted(*path) && terminate(pid, exit_code);
}

}  // namespace qivo::platform
