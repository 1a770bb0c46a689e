#pragma once
// Reading Steam's and the game's text files, and turning paths into the
// UTF-8 text the front end shows.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::game {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// The number of UTF-16 units the well-formed UTF-8 `text` takes.
std::size_t utf16_length(std::string_view text);

// The whole file as text; a file that is not valid UTF-8 counts as
// unreadable.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// A path as the front end receives it: UTF-8, ill-formed sequences replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace qivo::game
