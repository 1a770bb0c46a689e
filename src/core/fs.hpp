#pragma once
// File-system helpers shared by every subsystem.
#include <filesystem>
#include <optional>
#include <string_view>

namespace qivo {

// Whether the metadata of `path` can be read (it exists and is reachable).
bool metadata_readable(const std::filesystem::path& path);

// The folder of the running executable; nothing when it cannot be found.
std::optional<std::filesystem::path> executable_dir();

// A per-user base folder: the environment variable `xdg_var` when it holds an
// absolute path, else $HOME/<home_relative>; nothing when HOME is unset or
// empty as well.
std::optional<std::filesystem::path> xdg_base_dir(const char* xdg_var, std::string_view home_relative);

}  // namespace qivo
