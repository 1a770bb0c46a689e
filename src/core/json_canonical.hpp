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
// Supported types: bool, integers, std::string, std::optional, std::vector
// and records made of these.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_record.hpp"
#include "core/utf8_scan.hpp"

namespace qivo {

namespace canonical_detail {

// A position in the text being checked.
struct Cursor {
    std::string_view s;
    std::size_t pos = 0;

    bool literal(std::string_view lit) {
        if (s.substr(pos, lit.size()) != lit) return false;
        pos += lit.size();
        return true;
    }
    bool peek(char c) const { return pos < s.size() && s[pos] == c; }
};

// A string exactly as the writer escapes it.
inline bool string(Cursor& c) {
    if (!c.literal("\"")) return false;
    const std::string_view s = c.s;
    std::size_t i = c.pos;
    while (i < s.size()) {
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
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == digits) return false;
    if (s[digits] == '0' && (i - digits > 1 || negative)) return false;  // leading zero, "-0"
    if constexpr (std::is_unsigned_v<T>) {
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(s.data() + digits, s.data() + i, v);
        if (ec != std::errc{} || v > std::numeric_limits<T>::max()) return false;
    } else {
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(s.data() + c.pos, s.data() + i, v);
        if (ec != std::errc{} || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
            return false;
    }
    c.pos = i;
    return true;
}

template <class T>
struct Match;  // Match<T>::check(Cursor&) for every supported T

template <class T>
concept Matchable = requires(Cursor& c) {
    { Match<T>::check(c) } -> std::same_as<bool>;
};

template <>
struct Match<bool> {
    static bool check(Cursor& c) { return c.literal("true") || c.literal("false"); }
};

template <>
struct Match<std::string> {
    static bool check(Cursor& c) { return string(c); }
};

template <detail::JsonInteger T>
struct Match<T> {
    static bool check(Cursor& c) { return integer<T>(c); }
};

template <Matchable T>
struct Match<std::optional<T>> {
    static bool check(Cursor& c) { return c.literal("null") || Match<T>::check(c); }
};

template <Matchable T>
struct Match<std::vector<T>> {
    static bool check(Cursor& c) {
        if (!c.literal("[")) return false;
        if (c.literal("]")) return true;
        do {
            if (!Match<T>::check(c)) return false;
        } while (c.literal(","));
        return c.literal("]");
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

template <JsonRecord R>
    requires(all_members_matchable(record_decl_v<R>))
struct Match<R> {
    static bool check(Cursor& c) {
        if (!c.literal("{")) return false;
        bool ok = true;
        detail::for_each_field(record_decl_v<R>, [&](const auto& f, std::size_t i) {
            using M = typename std::remove_cvref_t<decltype(f)>::member_type;
            // Keys are plain names, written between quotes as they are.
            ok = ok && (i == 0 || c.literal(",")) && c.literal("\"") && c.literal(f.key) && c.literal("\":") &&
                 Match<M>::check(c);
        });
        return ok && c.literal("}");
    }
};

}  // namespace canonical_detail

// Whether `text` is exactly write_json_text<T> of the value it reads as.
template <class T>
    requires canonical_detail::Matchable<T>
bool is_canonical_json_text(std::string_view text) {
    canonical_detail::Cursor c{text};
    return canonical_detail::Match<T>::check(c) && c.pos == text.size();
}

}  // namespace qivo
