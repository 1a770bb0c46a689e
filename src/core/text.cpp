#include "core/text.hpp"

#include <cstdlib>

namespace qivo {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// Decodes the scalar that starts at s[i]; `len` receives its byte length
// (1 for an invalid byte, which is never white space).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    std::size_t n = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xfffd;
    }
    char32_t c = b & (0xff >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xc0) != 0x80) {
            len = 1;
            return 0xfffd;
        }
        c = (c << 6) | (cb & 0x3f);
    }
    len = n;
    return c;
}

}  // namespace

std::string_view trim_end_ws(std::string_view s) {
    // Step back over continuation bytes to each scalar's start.
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xc0) == 0x80 && end - begin < 4) --begin;
        std::size_t len;
        char32_t c = decode_at(s, begin, len);
        if (begin + len != end || !is_white_space(c)) break;
        end = begin;
    }
    return s.substr(0, end);
}

std::string_view trim_start_ws(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len;
        char32_t c = decode_at(s, start, len);
        if (!is_white_space(c)) break;
        start += len;
    }
    return s.substr(start);
}

std::string_view trim_ws(std::string_view s) { return trim_end_ws(trim_start_ws(s)); }

std::size_t white_space_length_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    std::size_t len;
    char32_t c = decode_at(s, i, len);
    return is_white_space(c) ? len : 0;
}

std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    std::size_t token_start = std::string_view::npos;
    while (i < s.size()) {
        std::size_t len;
        char32_t c = decode_at(s, i, len);
        if (is_white_space(c)) {
            if (token_start != std::string_view::npos) {
                out.push_back(s.substr(token_start, i - token_start));
                token_start = std::string_view::npos;
            }
        } else if (token_start == std::string_view::npos) {
            token_start = i;
        }
        i += len;
    }
    if (token_start != std::string_view::npos) out.push_back(s.substr(token_start));
    return out;
}

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace qivo
