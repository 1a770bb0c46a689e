/*
 * Trims, splits, replaces and escapes text, and reads environment variables. Trimming and
 * splitting rest on one test for a white-space character at a byte offset, which decodes UTF-8
 * through the scan helpers. Their results are views into the caller's text, so that text must
 * outlive them; the other text functions return strings of their own.
 */
#include "core/text.hpp"

#include <cstdlib>

#include "core/utf8_scan.hpp"

namespace qivo {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

}  // namespace

std::size_t white_space_length_at(std::string_view s, std::size_t i) {
    // The bounds test comes first because utf8_sequence_length() reads s[i] unchecked. The 0 given
    // at the end of the text also stops the loop in trim_start_ws().
    if (i >= s.size()) return 0;
    const std::size_t len = utf8_sequence_length(s, i);
    return len != 0 && is_white_space(utf8_decode(s, i, len)) ? len : 0;
}

std::string_view trim_end_ws(std::string_view s) {
    // Step back over continuation bytes to each character's start.
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xc0) == 0x80 && end - begin < 4) --begin;
        // Cuts only a white-space character that reaches exactly to `end`. For "a" followed by C2
        // A0, `end` is 3 and `begin` is 1, so 1 + 2 == 3 and it goes; a space followed by a stray
        // 0x80 gives 0 + 1 != 2 and both stay.
        if (begin + white_space_length_at(s, begin) != end) break;
        end = begin;
    }
    return s.substr(0, end);
}

std::string_view trim_start_ws(std::string_view s) {
    std::size_t start = 0;
    while (const std::size_t len = white_space_length_at(s, start)) start += len;
    return s.substr(start);
}

std::string_view trim_ws(std::string_view s) { return trim_end_ws(trim_start_ws(s)); }

std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t token_start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t space = white_space_length_at(s, i);
        if (space != 0) {
            if (token_start != std::string_view::npos) {
                out.push_back(s.substr(token_start, i - token_start));
                token_start = std::string_view::npos;
            }
            i += space;
        } else {
            if (token_start == std::string_view::npos) token_start = i;
            // Going on by one byte is enough: a continuation byte starts no well-formed sequence,
            // so the inside of a character never reads as white space.
            ++i;
        }
    }
    if (token_start != std::string_view::npos) out.push_back(s.substr(token_start));
    return out;
}

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // An empty `from` matches at every position, so the loop below would never end.
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace qivo
