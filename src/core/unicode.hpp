#pragma once
// Unicode helpers on ICU. ASCII-only comparisons are separate functions where
// a feature asks for them.
#include <string>
#include <string_view>

namespace qivo {

// The full Unicode lower-case mapping of UTF-8 text, independent of any
// locale ("İ" becomes "i̇", a final capital sigma "ς"). Each ill-formed
// sequence of the input becomes U+FFFD.
std::string to_lower_full(std::string_view utf8);

}  // namespace qivo
