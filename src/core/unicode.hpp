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

// Character classes of one Unicode scalar value: alphabetic is the Unicode
// Alphabetic property; numeric is the general categories Nd, Nl and No.
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

// Maps a look-alike of an ASCII letter or digit to that ASCII character:
// fullwidth forms U+FF01..U+FF5E; the mathematical digits U+1D7CE..U+1D7FF;
// the mathematical letters of the bold, bold italic, bold script, bold
// fraktur, sans-serif, sans-serif bold, sans-serif italic, sans-serif bold
// italic and monospace blocks. Every other character (the italic, script,
// fraktur and double-struck letters among them) comes back unchanged.
char32_t fold_ascii_lookalike(char32_t c);

// The folded form of a name for comparing names read off the screen: every
// character that is neither alphabetic nor numeric is dropped, look-alikes
// are folded to ASCII, then each character is replaced by its full lower-case
// mapping. Ill-formed UTF-8 reads as U+FFFD (and is dropped).
std::u32string fold_name(std::string_view utf8);

// UTF-8 as UTF-16 units; each ill-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
// UTF-16 units as UTF-8; each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view utf16);

}  // namespace qivo
