#pragma once
// File-system helpers shared by every subsystem.
#include <filesystem>

namespace qivo {

// Whether the metadata of `path` can be read (it exists and is reachable).
bool metadata_readable(const std::filesystem::path& path);

}  // namespace qivo
