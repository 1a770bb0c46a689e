#pragma once
// Checking and repairing UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>

namespace qivo {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// The number of UTF-16 units the well-formed UTF-8 `text` takes.
std::size_t utf16_length(std::string_view text);

}  // namespace qivo
