#pragma once
// Paths handed to the front end as UTF-8 text.
#include <filesystem>
#include <string>
#include <string_view>

namespace qivo {

// The bytes as UTF-8; each maximal ill-formed part becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path's native bytes through utf8_lossy.
inline std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace qivo
