#include "core/utf8_text.hpp"

#include <cstdint>
#include <cstring>

#include "core/utf8_scan.hpp"

namespace qivo {

namespace {

// Length of the longest prefix of an ill-formed sequence that a decoder
// replaces by one U+FFFD (at least one byte).
std::size_t ill_formed_length(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t want = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) want = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) { want = 3; if (b0 == 0xE0) lo = 0xA0; else if (b0 == 0xED) hi = 0x9F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { want = 4; if (b0 == 0xF0) lo = 0x90; else if (b0 == 0xF4) hi = 0x8F; }
    else return 1;
    std::size_t i = 1;
    for (; i < want && i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    return i;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        // Fast path over plain ASCII, eight bytes at a time.
        std::uint64_t word;
        if (text.size() >= 8 && (std::memcpy(&word, text.data(), 8), (word & 0x8080808080808080ull) == 0)) {
            text.remove_prefix(8);
            continue;
        }
        if (static_cast<unsigned char>(text[0]) < 0x80) {
            text.remove_prefix(1);
            continue;
        }
        const std::size_t n = utf8_sequence_length(text, 0);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = utf8_sequence_length(text, 0);
        if (n > 0) {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        } else {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(ill_formed_length(text));
        }
    }
    return out;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) ++units;  // a lead byte starts a scalar value
        if (b >= 0xF0) ++units;           // four-byte forms need a surrogate pair
    }
    return units;
}

}  // namespace qivo
