#include "platform/shell.hpp"

#include <cstdlib>

namespace qivo::platform {

std::string_view facility_name(Facility f) {
    switch (f) {
        case Facility::SingleInstance: return "single-instance";
        case Facility::Updater: return "updater";
        case Facility::ProcessControl: return "process";
        case Facility::Opener: return "opener";
        case Facility::Store: return "store";
        case Facility::GlobalShortcuts: return "global-shortcut";
        case Facility::StartAtLogin: return "autostart";
    }
    return "?";
}

Result<std::filesystem::path> data_dir_for(std::string_view identifier) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg) / std::string(identifier);
    }
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / std::string(identifier);
    return fail("unknown path");
}

}  // namespace qivo::platform
