#pragma once
// Unicode helpers on ICU: lossy UTF-8 decoding and the full lower-case
// mapping. ASCII-only comparisons are separate functions where a feature
// asks for them.
#include <string>
#include <string_view>

namespace qivo {

// `bytes` as valid UTF-8: every ill-formed sequence (each maximal subpart of
// one) becomes U+FFFD. Valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The full Unicode lower-case mapping of UTF-8 text, independent of any
// locale ("İ" becomes "i̇", a final capital sigma "ς"). Ill-formed input is
// read as by utf8_lossy first.
std::string to_lower_full(std::string_view utf8);

}  // namespace qivo
