#pragma once
// File-system helpers shared by every subsystem.
#include <filesystem>
#include <optional>

namespace qivo {

// Whether the metadata of `path` can be read (it exists and is reachable).
bool metadata_readable(const std::filesystem::path& path);

// The folder of the running executable; nothing when it cannot be found.
std::optional<std::filesystem::path> executable_dir();

}  // namespace qivo
