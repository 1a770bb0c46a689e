#pragma once
// Reading Steam's and the game's text files, and turning paths into the
// UTF-8 text the front end shows.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/utf8_text.hpp"

namespace qivo::game {

// The UTF-8 checks live in core; the game's readers name them here too.
using qivo::is_valid_utf8;
using qivo::lossy_utf8;
using qivo::utf16_length;

// The whole file as text; a file that is not valid UTF-8 counts as
// unreadable.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// A path as the front end receives it: UTF-8, ill-formed sequences replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace qivo::game
