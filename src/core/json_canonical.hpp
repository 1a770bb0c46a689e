#pragma once
// Whether a JSON text is already in the form write_json_text gives. Stored
// documents that this program wrote are usually in that form, and one that
// is can be handed on as it stands: reading it and writing it again would
// give the very same bytes. The check walks the text once against the
// type's declaration without building anything, so it is far cheaper than
// reading the value.
//
// A text passes only when it is exactly what write_json_text<T> writes for
// the value read_json_text<T> reads from it: no blanks, every record key in
// declaration order and none unknown, integers in range without leading
// zeros or "-0", strings with only the escapes the writer uses and valid
// UTF-8. A text that fails may still be a good value in another spelling;
// the caller then reads and writes it the ordinary way.
//
// scan_canonical_json_text makes the same check and hands a visitor the
// text of every record field value on the way, so that a reader can take
// the few values it needs without reading the rest (canonical_string_value
// and canonical_integer_value read such a text).
//
// Supported types: bool, integers, std::string, std::optional, std::vector
// and records made of these.
#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_record.hpp"
#include "core/utf8_scan.hpp"

namespace qivo {

namespace canonical_detail {

// Whether the `n` bytes at `a` and `b` are the same, compared eight at a
// time; with `n` known when compiling this unrolls into a few loads, where
// memcmp would be a call.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    std::uint64_t diff = 0;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        diff |= x ^ y;
    }
    for (; k < n; ++k) diff |= static_cast<unsigned char>(a[k] ^ b[k]);
    return diff == 0;
}

// A position in the text being checked.
struct Cursor {
    std::string_view s;
    std::size_t pos = 0;

    // Steps over `lit` when the text goes on with it. Called with literals
    // and compile-time keys, so the compare is of a known size and inlined.
    [[gnu::always_inline]] bool literal(std::string_view lit) {
        if (s.size() - pos < lit.size() || !same_bytes(s.data() + pos, lit.data(), lit.size())) return false;
        pos += lit.size();
        return true;
    }
    [[gnu::always_inline]] bool character(char ch) {
        if (pos >= s.size() || s[pos] != ch) return false;
        ++pos;
        return true;
    }
    bool peek(char c) const { return pos < s.size() && s[pos] == c; }
};

// Whether none of the 8 bytes in `w` is a quote, a backslash, a control
// character or above 0x7F: such a block is plain text the writer copies.
inline bool plain_ascii_block(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;  // a byte < 0x20 (or >= 0x80)
    return ((w | below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) & highs) == 0;
}

// A string exactly as the writer escapes it.
inline bool string(Cursor& c) {
    if (!c.character('"')) return false;
    const std::string_view s = c.s;
    std::size_t i = c.pos;
    while (i < s.size()) {
        while (s.size() - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (!plain_ascii_block(w)) break;
            i += 8;
        }
        if (i >= s.size()) break;
        const auto ch = static_cast<unsigned char>(s[i]);
        if (ch == '"') {
            c.pos = i + 1;
            return true;
        }
        if (ch < 0x20) return false;
        if (ch >= 0x80) {
            const std::size_t len = utf8_sequence_length(s, i);
            if (len == 0) return false;
            i += len;
            continue;
        }
        if (ch != '\\') {
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) return false;
        switch (s[i + 1]) {
            case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't': i += 2; continue;
            case 'u': break;
            default: return false;
        }
        // \u00xx, lower-case hex, only for the control characters that have
        // no short escape.
        if (i + 6 > s.size() || s.substr(i + 2, 2) != "00") return false;
        const char hi = s[i + 4];
        const char lo = s[i + 5];
        if (hi != '0' && hi != '1') return false;
        const bool lo_digit = lo >= '0' && lo <= '9';
        if (!lo_digit && !(lo >= 'a' && lo <= 'f')) return false;
        const int code = (hi - '0') * 16 + (lo_digit ? lo - '0' : lo - 'a' + 10);
        if (code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t') return false;
        i += 6;
    }
    return false;
}

template <class T>
bool integer(Cursor& c) {
    const std::string_view s = c.s;
    std::size_t i = c.pos;
    const bool negative = i < s.size() && s[i] == '-';
    if (negative) {
        if constexpr (std::is_unsigned_v<T>) return false;
        ++i;
    }
    const std::size_t digits = i;
    std::uint64_t magnitude = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Up to 19 digits always fit in 64 bits; longer numbers are out of
        // range for every supported type but 64-bit unsigned, checked below.
        if (i - digits < 19) magnitude = magnitude * 10 + static_cast<unsigned>(s[i] - '0');
        ++i;
    }
    const std::size_t count = i - digits;
    if (count == 0) return false;
    if (s[digits] == '0' && (count > 1 || negative)) return false;  // leading zero, "-0"
    if (count > 19) {
        if constexpr (std::is_same_v<T, std::uint64_t>) {
            auto [end, ec] = std::from_chars(s.data() + digits, s.data() + i, magnitude);
            if (ec != std::errc{} || end != s.data() + i) return false;
        } else {
            return false;
        }
    }
    if constexpr (std::is_unsigned_v<T>) {
        if (magnitude > std::numeric_limits<T>::max()) return false;
    } else {
        // The largest magnitude allowed: max for positive, |min| for negative.
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
        if (magnitude > limit) return false;
    }
    c.pos = i;
    return true;
}

// A visitor that is told nothing.
struct NoVisit {};

template <class T>
struct Match;  // Match<T>::check(Cursor&, Visitor&) for every supported T

template <class T>
concept Matchable = requires(Cursor& c, NoVisit& v) {
    { Match<T>::check(c, v) } -> std::same_as<bool>;
};

template <>
struct Match<bool> {
    template <class V>
    static bool check(Cursor& c, V&) {
        return c.literal("true") || c.literal("false");
    }
};

template <>
struct Match<std::string> {
    template <class V>
    static bool check(Cursor& c, V&) {
        return string(c);
    }
};

template <detail::JsonInteger T>
struct Match<T> {
    template <class V>
    static bool check(Cursor& c, V&) {
        return integer<T>(c);
    }
};

template <Matchable T>
struct Match<std::optional<T>> {
    template <class V>
    static bool check(Cursor& c, V& v) {
        return c.literal("null") || Match<T>::check(c, v);
    }
};

template <Matchable T>
struct Match<std::vector<T>> {
    template <class V>
    static bool check(Cursor& c, V& v) {
        if (!c.character('[')) return false;
        if (c.character(']')) return true;
        do {
            if (!Match<T>::check(c, v)) return false;
        } while (c.character(','));
        return c.character(']');
    }
};

template <class Decl>
constexpr bool all_members_matchable(const Decl& decl) {
    bool ok = true;
    detail::for_each_field(decl, [&](const auto& f, std::size_t) {
        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
        ok = ok && Matchable<M>;
    });
    return ok;
}

// The text that comes before field `I`'s value: a comma after the first
// field, then the key in quotes and a colon. Keys are plain names, written
// between quotes as they are.
template <JsonRecord R, std::size_t I>
constexpr auto field_prefix() {
    constexpr std::string_view key = std::get<I>(record_decl_v<R>.fields).key;
    constexpr std::size_t comma = I == 0 ? 0 : 1;
    std::array<char, comma + key.size() + 3> out{};
    std::size_t n = 0;
    if (comma) out[n++] = ',';
    out[n++] = '"';
    for (char ch : key) out[n++] = ch;
    out[n++] = '"';
    out[n++] = ':';
    return out;
}
template <JsonRecord R, std::size_t I>
inline constexpr auto field_prefix_v = field_prefix<R, I>();

// A visitor may offer, for a record type R:
//   begin(const R*)                                    on entering each R
//   field(const R*, std::string_view key, std::string_view value)
//                                                      after each field value
// where `value` is the field's text as it stands (a string with its quotes).
template <JsonRecord R>
    requires(all_members_matchable(record_decl_v<R>))
struct Match<R> {
    template <class V>
    static bool check(Cursor& c, V& v) {
        if (!c.character('{')) return false;
        if constexpr (requires { v.begin(static_cast<const R*>(nullptr)); }) v.begin(static_cast<const R*>(nullptr));
        return fields(c, v, std::make_index_sequence<record_size_v<R>>{}) && c.character('}');
    }

private:
    template <class V, std::size_t... I>
    static bool fields(Cursor& c, V& v, std::index_sequence<I...>) {
        return (field<I>(c, v) && ...);
    }
    template <std::size_t I, class V>
    static bool field(Cursor& c, V& v) {
        constexpr auto& decl = std::get<I>(record_decl_v<R>.fields);
        using M = typename std::remove_cvref_t<decltype(decl)>::member_type;
        constexpr auto& prefix = field_prefix_v<R, I>;
        if (!c.literal(std::string_view(prefix.data(), prefix.size()))) return false;
        const std::size_t start = c.pos;
        if (!Match<M>::check(c, v)) return false;
        if constexpr (requires { v.field(static_cast<const R*>(nullptr), decl.key, std::string_view{}); })
            v.field(static_cast<const R*>(nullptr), decl.key, c.s.substr(start, c.pos - start));
        return true;
    }
};

}  // namespace canonical_detail

// The value of a string's text as a canonical check passed it (quotes
// included). Escapes are rare in stored text: a string with one is decoded
// by the JSON reader.
inline std::string canonical_string_value(std::string_view text) {
    const std::string_view body = text.substr(1, text.size() - 2);
    if (body.find('\\') == std::string_view::npos) return std::string(body);
    return read_json_text<std::string>(text).value_or(std::string());
}

// The value of an integer's text as a canonical check of T passed it.
template <detail::JsonInteger T>
T canonical_integer_value(std::string_view text) {
    T out{};
    const auto read = std::from_chars(text.data(), text.data() + text.size(), out);
    (void)read;
    return out;
}

// Whether `text` is exactly write_json_text<T> of the value it reads as.
template <class T>
    requires canonical_detail::Matchable<T>
bool is_canonical_json_text(std::string_view text) {
    canonical_detail::NoVisit none;
    canonical_detail::Cursor c{text};
    return canonical_detail::Match<T>::check(c, none) && c.pos == text.size();
}

// is_canonical_json_text, telling `visitor` of every record and field value
// passed (see Match<R>). The visitor hears of values before the whole text is
// checked: what it gathered counts only when this returns true.
template <class T, class V>
    requires canonical_detail::Matchable<T>
bool scan_canonical_json_text(std::string_view text, V& visitor) {
    canonical_detail::Cursor c{text};
    return canonical_detail::Match<T>::check(c, visitor) && c.pos == text.size();
}

}  // namespace qivo
