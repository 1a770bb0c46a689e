#pragma once
// Small text helpers shared by every subsystem.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qivo {

// Removes leading and trailing Unicode White_Space from UTF-8 text.
std::string_view trim_ws(std::string_view s);

// Removes leading Unicode White_Space only.
std::string_view trim_start_ws(std::string_view s);

// Removes trailing Unicode White_Space only.
std::string_view trim_end_ws(std::string_view s);

// The byte length of the White_Space character that starts at s[i], or 0
// when the character there is not white space (or not well-formed).
std::size_t white_space_length_at(std::string_view s, std::size_t i);

// The pieces of `s` between runs of Unicode White_Space, empty ones left out.
std::vector<std::string_view> split_ws(std::string_view s);

// Whole-text decimal integer: an optional leading "+" (and "-" for signed
// types), then digits only; out of range or anything else gives nothing.
template <std::integral T>
std::optional<T> parse_integer(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == '+') {
        s.remove_prefix(1);
    } else if (s.front() == '-') {
        if constexpr (std::is_unsigned_v<T>) return std::nullopt;
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::string buf;
    if (negative) {
        buf.reserve(s.size() + 1);
        buf += '-';
        buf += s;
        s = buf;
    }
    T value{};
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

// parse_integer after trimming white space.
template <std::integral T>
std::optional<T> parse_integer_trimmed(std::string_view s) {
    return parse_integer<T>(trim_ws(s));
}

// The value of one hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Equality ignoring ASCII case only.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// `text` with every occurrence of `from` (not empty) replaced by `to`; the
// replacement is never scanned again.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Text made safe inside HTML, as element text and as a quoted attribute
// value alike: "&" first (an entity already in the text is escaped again,
// "&lt;" becomes "&amp;lt;"), then "<", ">", '"' and "'" as entities.
std::string html_escape(std::string_view text);

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> env_var(const char* name);

}  // namespace qivo
