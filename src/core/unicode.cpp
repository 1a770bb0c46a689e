/*
 * Lower-cases, classifies, folds and converts Unicode text with ICU. fold_name() ties the
 * character helpers together: it decodes the UTF-8 itself, filters with is_alphabetic() and
 * is_numeric(), folds look-alikes and lower-cases what is left. Plain ASCII takes short paths that
 * need no ICU call.
 */
#include "core/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdint>

#include "core/utf8_scan.hpp"

namespace qivo {

std::string to_lower_full(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<std::uint8_t>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // ICU reads each maximal ill-formed subpart as one U+FFFD.
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // The root locale keeps the result independent of the user's settings; under a Turkish locale
    // "I" would become a dotless "ı".
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

char32_t fold_ascii_lookalike(char32_t c) {
    // Fullwidth forms sit at a fixed distance from ASCII: U+FF21 less 0xFEE0 is 0x41, "A".
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
    // Five runs of the ten digits follow one another, so the remainder is the digit: U+1D7D9 is 11
    // past the start, and 11 % 10 gives "1".
    if (c >= 0x1D7CE && c <= 0x1D7FF) return U'0' + (c - 0x1D7CE) % 10;
    static constexpr char32_t kLetterBlocks[] = {0x1D400, 0x1D468, 0x1D4D0, 0x1D56C, 0x1D5A0,
                                                 0x1D5D4, 0x1D608, 0x1D63C, 0x1D670};
    for (char32_t start : kLetterBlocks) {
        // A block holds 26 capitals and then 26 small letters: U+1D41B is 27 past U+1D400, so k -
        // 26 is 1, "b".
        if (c >= start && c < start + 52) {
            const char32_t k = c - start;
            return k < 26 ? U'A' + k : U'a' + (k - 26);
        }
    }
    return c;
}

std::u32string fold_name(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t len = utf8_sequence_length(utf8, i);
        char32_t c = len == 0 ? U'\uFFFD' : utf8_decode(utf8, i, len);
        i += len == 0 ? 1 : len;
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') out += c - 'A' + 'a';
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
            continue;
        }
        // Filtering comes before folding, so fullwidth punctuation is dropped here and does not
        // turn into ASCII punctuation in the result.
        if (!is_alphabetic(c) && !is_numeric(c)) continue;
        c = fold_ascii_lookalike(c);
        // Full lower-case mapping of the one character (it may grow, as
        // U+0130 does).
        UChar src[2];
        std::int32_t src_len = 0;
        U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
        UChar dst[8];
        UErrorCode status = U_ZERO_ERROR;
        // The character is lowered without its neighbours, so a capital sigma becomes "σ" even at
        // the end of a word, where to_lower_full() gives "ς".
        const std::int32_t n = u_strToLower(dst, 8, src, src_len, "", &status);
        // A mapping that fails or does not fit in `dst` leaves the folded character as it is,
        // rather than losing it.
        if (U_FAILURE(status) || n > 8) {
            out += c;
            continue;
        }
        for (std::int32_t k = 0; k < n;) {
            UChar32 cp;
            U16_NEXT(dst, k, n, cp);
            out += static_cast<char32_t>(cp);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // Copied by length into a string of its own, since `u` owns the buffer and ends with this
    // function.
    return std::u16string(u.getBuffer(), u.getBuffer() + u.length());
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    icu::UnicodeString u(utf16.data(), static_cast<std::int32_t>(utf16.size()));
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace qivo
