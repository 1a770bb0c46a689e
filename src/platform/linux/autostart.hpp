#pragma once
// Start at login on a Linux desktop: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<identifier>.desktop, default ~/.config) that
// starts the executable with no arguments.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace qivo::platform {

// Where the entry of `identifier` lives; fails when neither XDG_CONFIG_HOME
// nor HOME gives a folder.
Result<std::filesystem::path> autostart_entry_path(std::string_view identifier);

// Writes the entry (0600), replacing an earlier one.
Status enable_start_at_login(std::string_view identifier, std::string_view name, const std::filesystem::path& exe);
// Removes the entry; no entry is no failure.
Status disable_start_at_login(std::string_view identifier);
bool start_at_login_enabled(std::string_view identifier);

// The Exec value for `exe`: quoted as a desktop entry needs it.
std::string desktop_exec_quote(std::string_view exe);

}  // namespace qivo::platform
