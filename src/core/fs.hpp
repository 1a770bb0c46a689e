#pragma once
// File-system helpers shared by every subsystem.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace qivo {

// Whether the metadata of `path` can be read (it exists and is reachable).
bool metadata_readable(const std::filesystem::path& path);

// The path of the running executable; the system's error text when it
// cannot be found.
Result<std::filesystem::path> current_exe();

// The folder of the running executable; nothing when it cannot be found.
std::optional<std::filesystem::path> executable_dir();

// A per-user base folder: the environment variable `xdg_var` when it holds an
// absolute path, else $HOME/<home_relative>; nothing when HOME is unset or
// empty as well.
std::optional<std::filesystem::path> xdg_base_dir(const char* xdg_var, std::string_view home_relative);

// The per-user private folder for files that would otherwise go to the temp
// folder: $XDG_RUNTIME_DIR/qivo when that variable names an absolute folder,
// else <tmp>/qivo-<uid>. Created 0700 when missing; an existing one must be a
// real folder (not a link) owned by this user and closed to others.
Result<std::filesystem::path> private_dir();

}  // namespace qivo
