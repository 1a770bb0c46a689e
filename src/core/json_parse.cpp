#include "core/json_parse.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "core/json_flat.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"
#include "core/utf8_scan.hpp"

namespace qivo {
namespace {

constexpr int kMaxDepth = 128;

// The index of the first byte from `p` on that ends a plain run of a string:
// a quote, a backslash, a control character or a byte of 0x80 and above (the
// size of `s` when there is none). Eight bytes at a time while they last.
std::size_t plain_run_end(std::string_view s, std::size_t p) {
#if defined(__SSE2__) || defined(_M_X64)
    // Sixteen bytes at a time: a signed comparison with 0x20 takes the
    // control characters and the bytes of 0x80 and above at once.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (p + 16 <= s.size()) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + p));
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)),
                                          _mm_cmplt_epi8(w, space));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop)))
            return p + static_cast<std::size_t>(std::countr_zero(mask));
        p += 16;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    while (p + 8 <= s.size()) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + p, 8);
        const std::uint64_t quote = w ^ (kOnes * '"');
        const std::uint64_t backslash = w ^ (kOnes * '\\');
        // A byte that is zero (a quote or backslash above), below 0x20, or
        // has its high bit: whether any byte is one is exact.
        const std::uint64_t stop =
            ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w) | w;
        if (stop & kHighs) break;
        p += 8;
    }
    for (; p < s.size(); ++p) {
        const auto c = static_cast<unsigned char>(s[p]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    }
    return p;
}

// A recursive-descent reader of one JSON text that reports what it reads to a
// handler. Handlers: on_null, on_bool, on_integer, on_unsigned, on_float,
// on_string, on_begin_array, on_end_array, on_begin_object,
// on_key (returns false to stop; the handler's `error` is then the result),
// on_end_object.
template <class Handler>
class Parser {
public:
    Parser(std::string_view text, Handler& handler) : s_(text), h_(handler) {}

    Status run() {
        skip_ws();
        if (!value(0)) return fail(std::move(error_));
        skip_ws();
        if (pos_ < s_.size()) return fail(at("trailing characters", pos_));
        return {};
    }

    // The same reading without recursion, for a handler that takes views:
    // whether the whole text was read. It stops at the first fault without
    // saying what it is; the caller reads the text again with run() for
    // that. The grammar and the nesting bound are run()'s.
    bool run_flat()
        requires(requires(Handler& h, std::string_view v) { h.on_string_view(v); })
    {
        // Whether each open container is an object.
        bool object[kMaxDepth];
        int depth = 0;
        for (;;) {
            // A value.
            skip_ws();
            if (eof()) return false;
            switch (peek()) {
                case '"': {
                    std::string_view text;
                    if (!string_view_of(text)) return false;
                    h_.on_string_view(text);
                    break;
                }
                case '{':
                case '[': {
                    if (depth >= kMaxDepth) return false;
                    const bool is_object = peek() == '{';
                    ++pos_;
                    object[depth++] = is_object;
                    is_object ? h_.on_begin_object() : h_.on_begin_array();
                    skip_ws();
                    if (eof()) return false;
                    if (peek() == (is_object ? '}' : ']')) {
                        ++pos_;
                        --depth;
                        is_object ? h_.on_end_object() : h_.on_end_array();
                        break;
                    }
                    if (is_object && !member_name()) return false;
                    continue;
                }
                case 'n':
                    if (!literal("null")) return false;
                    h_.on_null();
                    break;
                case 't':
                    if (!literal("true")) return false;
                    h_.on_bool(true);
                    break;
                case 'f':
                    if (!literal("false")) return false;
                    h_.on_bool(false);
                    break;
                default:
                    if (peek() != '-' && (peek() < '0' || peek() > '9')) return false;
                    if (!number()) return false;
            }
            // After a value: the containers it ends, then the next one's place.
            for (;;) {
                skip_ws();
                if (depth == 0) return eof();
                if (eof()) return false;
                const char c = peek();
                ++pos_;
                if (c == ',') {
                    skip_ws();
                    if (object[depth - 1]) {
                        if (!member_name()) return false;
                    } else if (!eof() && peek() == ']') {
                        return false;  // a trailing comma
                    }
                    break;
                }
                if (c != (object[depth - 1] ? '}' : ']')) return false;
                --depth;
                object[depth] ? h_.on_end_object() : h_.on_end_array();
            }
        }
    }

private:
    // A member's name and its colon; pos_ is at the name's quote.
    bool member_name() {
        if (eof() || peek() != '"') return false;
        std::string_view key;
        if (!string_view_of(key)) return false;
        h_.on_key_view(key);
        skip_ws();
        if (eof() || peek() != ':') return false;
        ++pos_;
        return true;
    }

    bool eof() const { return pos_ >= s_.size(); }
    char peek() const { return s_[pos_]; }

    void skip_ws() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    // "<what> at line L column C": C counts the bytes of the line up to and
    // including the byte at `pos`; at the end of the text, the bytes of the
    // last line.
    std::string at(std::string_view what, std::size_t pos) const {
        const bool end = pos >= s_.size();
        pos = std::min(pos, s_.size());
        std::size_t line = 1, line_start = 0;
        for (std::size_t i = 0; i < pos; ++i)
            if (s_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        const std::size_t column = pos - line_start + (end ? 0 : 1);
        std::string out(what);
        out += " at line " + std::to_string(line) + " column " + std::to_string(column);
        return out;
    }

    bool error(std::string_view what, std::size_t pos) {
        error_ = at(what, pos);
        return false;
    }
    bool eof_error(std::string_view what) { return error(what, s_.size()); }

    bool value(int depth) {
        if (eof()) return eof_error("EOF while parsing a value");
        switch (peek()) {
            case 'n': return literal("null") && (h_.on_null(), true);
            case 't': return literal("true") && (h_.on_bool(true), true);
            case 'f': return literal("false") && (h_.on_bool(false), true);
            case '"': {
                if constexpr (kViews) {
                    std::string_view text;
                    if (!string_view_of(text)) return false;
                    h_.on_string_view(text);
                } else {
                    std::string text;
                    if (!string(text)) return false;
                    h_.on_string(std::move(text));
                }
                return true;
            }
            case '[': return array(depth);
            case '{': return object(depth);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
                return error("expected value", pos_);
        }
    }

    bool literal(std::string_view word) {
        for (char c : word) {
            if (eof()) return eof_error("EOF while parsing a value");
            if (peek() != c) return error("expected ident", pos_);
            ++pos_;
        }
        return true;
    }

    bool array(int depth) {
        if (depth >= kMaxDepth) return error("recursion limit exceeded", pos_);
        ++pos_;
        h_.on_begin_array();
        skip_ws();
        if (!eof() && peek() == ']') {
            ++pos_;
            h_.on_end_array();
            return true;
        }
        for (;;) {
            if (!value(depth + 1)) return false;
            skip_ws();
            if (eof()) return eof_error("EOF while parsing a list");
            if (peek() == ']') {
                ++pos_;
                h_.on_end_array();
                return true;
            }
            if (peek() != ',') return error("expected `,` or `]`", pos_);
            ++pos_;
            skip_ws();
            if (!eof() && peek() == ']') return error("trailing comma", pos_);
        }
    }

    bool object(int depth) {
        if (depth >= kMaxDepth) return error("recursion limit exceeded", pos_);
        ++pos_;
        h_.on_begin_object();
        skip_ws();
        if (!eof() && peek() == '}') {
            ++pos_;
            h_.on_end_object();
            return true;
        }
        for (;;) {
            if (eof()) return eof_error("EOF while parsing an object");
            if (peek() != '"') return error("key must be a string", pos_);
            if constexpr (kViews) {
                std::string_view key;
                if (!string_view_of(key)) return false;
                h_.on_key_view(key);
            } else {
                std::string key;
                if (!string(key)) return false;
                if (!h_.on_key(std::move(key))) {
                    error_ = std::move(h_.error);
                    return false;
                }
            }
            skip_ws();
            if (eof()) return eof_error("EOF while parsing an object");
            if (peek() != ':') return error("expected `:`", pos_);
            ++pos_;
            skip_ws();
            if (!value(depth + 1)) return false;
            skip_ws();
            if (eof()) return eof_error("EOF while parsing an object");
            if (peek() == '}') {
                ++pos_;
                h_.on_end_object();
                return true;
            }
            if (peek() != ',') return error("expected `,` or `}`", pos_);
            ++pos_;
            skip_ws();
            if (!eof() && peek() == '}') return error("trailing comma", pos_);
        }
    }

    // Four hex digits after "\u"; pos_ is at the first.
    bool hex4(unsigned& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (eof()) return eof_error("EOF while parsing a string");
            const int d = hex_digit_value(peek());
            if (d < 0) return error("invalid escape", pos_);
            out = out * 16 + static_cast<unsigned>(d);
            ++pos_;
        }
        return true;
    }

    bool string(std::string& out) {
        ++pos_;  // opening quote
        for (;;) {
            // Plain run first.
            const std::size_t run = pos_;
            while (pos_ < s_.size()) {
                const auto c = static_cast<unsigned char>(s_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(s_, run, pos_ - run);
            if (eof()) return eof_error("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20)
                return error("control character (\\u0000-\\u001F) found while parsing a string", pos_);
            if (c >= 0x80) {
                const std::size_t len = utf8_sequence_length(s_, pos_);
                if (len == 0) return error("invalid unicode code point", pos_);
                out.append(s_, pos_, len);
                pos_ += len;
                continue;
            }
            // Escape.
            ++pos_;
            if (eof()) return eof_error("EOF while parsing a string");
            const char e = peek();
            ++pos_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    const std::size_t start = pos_ - 2;
                    unsigned cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                            pos_ += 2;
                            unsigned lo = 0;
                            if (!hex4(lo)) return false;
                            if (lo < 0xDC00 || lo > 0xDFFF)
                                return error("lone leading surrogate in hex escape", start);
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        } else {
                            if (eof()) return eof_error("EOF while parsing a string");
                            return error("lone leading surrogate in hex escape", start);
                        }
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return error("invalid unicode code point", start);
                    }
                    utf8_append(out, static_cast<char32_t>(cp));
                    break;
                }
                default: return error("invalid escape", pos_ - 1);
            }
        }
    }

    // A handler that takes strings as views of the text (on_string_view,
    // on_key_view) gets them without a copy; one written with escapes is
    // read into a string the handler keeps (keep_string).
    static constexpr bool kViews = requires(Handler& h, std::string_view v) { h.on_string_view(v); };

    // The string at pos_ (its opening quote) as the text holds it, when it
    // has no escape; otherwise read as string() reads it, into the handler's
    // keeping.
    bool string_view_of(std::string_view& out) {
        const std::size_t start = pos_ + 1;
        std::size_t p = start;
        while ((p = plain_run_end(s_, p)) < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[p]);
            if (c == '"') {
                out = s_.substr(start, p - start);
                pos_ = p + 1;
                return true;
            }
            if (c == '\\' || c < 0x20) break;
            const std::size_t len = utf8_sequence_length(s_, p);
            if (len == 0) break;
            p += len;
        }
        // An escape, a control character, a byte that is not UTF-8 or the
        // end: the general reader, with its errors and their places.
        std::string& kept = h_.keep_string();
        if (!string(kept)) return false;
        out = kept;
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool digits() {
        if (eof()) return eof_error("EOF while parsing a value");
        if (!is_digit(peek())) return error("invalid number", pos_);
        while (!eof() && is_digit(peek())) ++pos_;
        return true;
    }

    bool number() {
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) ++pos_;
        if (eof()) return eof_error("EOF while parsing a value");
        if (peek() == '0') {
            ++pos_;
            if (!eof() && is_digit(peek())) return error("invalid number", pos_);
        } else if (!digits()) {
            return false;
        }
        const std::size_t int_end = pos_;
        bool whole = true;
        if (!eof() && peek() == '.') {
            whole = false;
            ++pos_;
            if (!digits()) return false;
        }
        if (!eof() && (peek() == 'e' || peek() == 'E')) {
            whole = false;
            ++pos_;
            if (!eof() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digits()) return false;
        }
        const std::string_view text = s_.substr(start, pos_ - start);
        if (whole) {
            const std::size_t mag_start = negative ? start + 1 : start;
            std::uint64_t mag = 0;
            auto [p, ec] = std::from_chars(s_.data() + mag_start, s_.data() + int_end, mag);
            if (ec == std::errc{}) {
                if (!negative) {
                    h_.on_unsigned(mag);
                    return true;
                }
                constexpr std::uint64_t limit = std::uint64_t{1} << 63;
                if (mag <= limit) {
                    h_.on_integer(mag == limit ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(mag));
                    return true;
                }
            }
            // Beyond 64 bits: a floating-point number, as below.
        }
        double d = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        if (ec == std::errc::result_out_of_range) {
            if (!underflows(text)) return error("number out of range", start);
            d = negative ? -0.0 : 0.0;
        } else if (ec != std::errc{} || p != text.data() + text.size()) {
            return error("invalid number", start);
        }
        h_.on_float(d);
        return true;
    }

    // Whether a number that does not fit a double is too small (rather than
    // too large): its first significant digit lies right of the point.
    static bool underflows(std::string_view text) {
        if (!text.empty() && text.front() == '-') text.remove_prefix(1);
        long long exp10 = 0;
        const std::size_t e = text.find_first_of("eE");
        if (e != std::string_view::npos) {
            std::string_view et = text.substr(e + 1);
            bool neg = false;
            if (!et.empty() && (et.front() == '+' || et.front() == '-')) {
                neg = et.front() == '-';
                et.remove_prefix(1);
            }
            // Saturate: exponents this long only push further out.
            for (char c : et) {
                exp10 = exp10 * 10 + (c - '0');
                if (exp10 > 1'000'000'000) break;
            }
            if (neg) exp10 = -exp10;
            text = text.substr(0, e);
        }
        const std::size_t dot = text.find('.');
        const std::size_t int_len = dot == std::string_view::npos ? text.size() : dot;
        long long first = 0;  // position of the first non-zero digit from the point
        bool found = false;
        long long pos = static_cast<long long>(int_len);
        for (char c : text) {
            if (c == '.') continue;
            --pos;
            if (c != '0') {
                first = pos;
                found = true;
                break;
            }
        }
        if (!found) return true;
        return first + exp10 < 0;
    }

    std::string_view s_;
    Handler& h_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Builds a JsonNode tree.
struct NodeBuilder {
    JsonNode root;
    std::vector<JsonNode*> stack;
    std::string error;

    JsonNode& slot() {
        if (stack.empty()) return root;
        return stack.back()->items.emplace_back();
    }
    void on_null() { slot().kind = JsonKind::null; }
    void on_bool(bool b) {
        JsonNode& n = slot();
        n.kind = JsonKind::boolean;
        n.boolean = b;
    }
    void on_integer(std::int64_t v) {
        JsonNode& n = slot();
        n.kind = JsonKind::integer;
        n.integer = v;
    }
    void on_unsigned(std::uint64_t v) {
        JsonNode& n = slot();
        n.kind = JsonKind::unsigned_integer;
        n.unsigned_integer = v;
    }
    void on_float(double v) {
        JsonNode& n = slot();
        n.kind = JsonKind::floating;
        n.number = v;
    }
    void on_string(std::string&& s) {
        JsonNode& n = slot();
        n.kind = JsonKind::string;
        n.text = std::move(s);
    }
    void open(JsonKind kind) {
        JsonNode& n = slot();
        n.kind = kind;
        stack.push_back(&n);
    }
    void on_begin_array() { open(JsonKind::array); }
    void on_end_array() { stack.pop_back(); }
    void on_begin_object() { open(JsonKind::object); }
    bool on_key(std::string&& k) {
        stack.back()->keys.push_back(std::move(k));
        return true;
    }
    void on_end_object() { stack.pop_back(); }
};

// Builds a json value; `strict` refuses a key repeated in one object.
struct ValueBuilder {
    explicit ValueBuilder(bool strict) : strict(strict) {}

    json root;
    std::vector<json*> stack;
    std::string key;
    std::string error;
    bool strict;

    json& slot() {
        if (stack.empty()) return root;
        json& top = *stack.back();
        if (top.is_array()) {
            top.push_back(nullptr);
            return top.back();
        }
        return top[key];
    }
    void on_null() { slot() = nullptr; }
    void on_bool(bool b) { slot() = b; }
    void on_integer(std::int64_t v) { slot() = v; }
    void on_unsigned(std::uint64_t v) { slot() = v; }
    void on_float(double v) { slot() = v; }
    void on_string(std::string&& s) { slot() = std::move(s); }
    void open(json empty) {
        json& s = slot();
        s = std::move(empty);
        stack.push_back(&s);
    }
    void on_begin_array() { open(json::array()); }
    void on_end_array() { stack.pop_back(); }
    void on_begin_object() { open(json::object()); }
    bool on_key(std::string&& k) {
        if (strict && stack.back()->contains(k)) {
            error = duplicate_field(k);
            return false;
        }
        key = std::move(k);
        return true;
    }
    void on_end_object() { stack.pop_back(); }
};

// Finds the top-level keys whose value holds a repeated key somewhere.
struct RepeatScanner {
    struct Frame {
        bool object = false;
        std::set<std::string> keys;
    };
    std::vector<Frame> stack;
    bool root_object = false;
    std::string current;                 // top-level key being read
    std::map<std::string, bool> result;  // top-level key → its last value holds a repeat
    std::string error;

    void on_null() {}
    void on_bool(bool) {}
    void on_integer(std::int64_t) {}
    void on_unsigned(std::uint64_t) {}
    void on_float(double) {}
    void on_string(std::string&&) {}
    void on_begin_array() { stack.push_back(Frame{false, {}}); }
    void on_end_array() { stack.pop_back(); }
    void on_begin_object() {
        if (stack.empty()) root_object = true;
        stack.push_back(Frame{true, {}});
    }
    bool on_key(std::string&& k) {
        if (stack.size() == 1) {
            // The last value of a top-level key is the one kept.
            result[k] = false;
            current = std::move(k);
            return true;
        }
        if (!stack.back().keys.insert(std::move(k)).second) result[current] = true;
        return true;
    }
    void on_end_object() { stack.pop_back(); }
};

}  // namespace

// Builds a FlatJson.
struct FlatJsonBuilder {
    // About one value per dozen bytes in the game's posts.
    explicit FlatJsonBuilder(std::size_t text_size) { doc.values_.reserve(text_size / 12 + 8); }

    FlatJson doc;
    // The containers open, by index.
    std::vector<std::uint32_t> open;
    // The name of the member whose value comes next; empty in an array (a
    // container's opening and closing clear it, and a member sets it).
    std::string_view key;

    FlatJsonValue& push(JsonKind kind) {
        const auto index = static_cast<std::uint32_t>(doc.values_.size());
        FlatJsonValue& v = doc.values_.emplace_back();
        v.kind = kind;
        v.end = index + 1;
        v.key = key;
        return v;
    }
    void on_null() { push(JsonKind::null); }
    void on_bool(bool b) { push(JsonKind::boolean).boolean = b; }
    void on_integer(std::int64_t v) { push(JsonKind::integer).integer = v; }
    void on_unsigned(std::uint64_t v) { push(JsonKind::unsigned_integer).unsigned_integer = v; }
    void on_float(double v) { push(JsonKind::floating).number = v; }
    void on_string_view(std::string_view s) { push(JsonKind::string).text = s; }
    std::string& keep_string() { return doc.unescaped_.emplace_front(); }
    void on_begin_array() {
        push(JsonKind::array);
        open.push_back(static_cast<std::uint32_t>(doc.values_.size() - 1));
        key = {};
    }
    void on_begin_object() {
        push(JsonKind::object);
        open.push_back(static_cast<std::uint32_t>(doc.values_.size() - 1));
        key = {};
    }
    void close() {
        doc.values_[open.back()].end = static_cast<std::uint32_t>(doc.values_.size());
        open.pop_back();
        key = {};
    }
    void on_end_array() { close(); }
    void on_end_object() { close(); }
    void on_key_view(std::string_view k) { key = k; }
};

Result<FlatJson> parse_json_flat(std::string_view text) {
    // Every value takes at least one byte of the text, so its indexes fit.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return fail("text too large to read");
    {
        FlatJsonBuilder b(text.size());
        Parser<FlatJsonBuilder> p(text, b);
        if (p.run_flat()) return std::move(b.doc);
    }
    // A text the reading without recursion stopped on is read again, for
    // the fault's description and place.
    FlatJsonBuilder b(text.size());
    Parser<FlatJsonBuilder> p(text, b);
    if (Status st = p.run(); !st) return fail(std::move(st.error()));
    return std::move(b.doc);
}

std::optional<std::size_t> FlatJson::find(std::size_t index, std::string_view key) const {
    if (index >= values_.size() || values_[index].kind != JsonKind::object) return std::nullopt;
    std::optional<std::size_t> found;
    for_each_child(index, [&](std::size_t i) {
        if (values_[i].key == key) found = i;
    });
    return found;
}

std::optional<std::size_t> FlatJson::find_path(std::initializer_list<std::string_view> path) const {
    std::optional<std::size_t> at = std::size_t{0};
    for (std::string_view key : path) {
        at = find(*at, key);
        if (!at) return std::nullopt;
    }
    if (*at >= values_.size()) return std::nullopt;
    return at;
}

std::optional<std::string_view> FlatJson::text_at(std::initializer_list<std::string_view> path) const {
    auto at = find_path(path);
    if (!at || values_[*at].kind != JsonKind::string) return std::nullopt;
    return values_[*at].text;
}

Result<JsonNode> parse_json_node(std::string_view text) {
    NodeBuilder b;
    Parser<NodeBuilder> p(text, b);
    if (Status st = p.run(); !st) return fail(std::move(st.error()));
    return std::move(b.root);
}

Result<json> parse_json(std::string_view text) {
    ValueBuilder b(false);
    Parser<ValueBuilder> p(text, b);
    if (Status st = p.run(); !st) return fail(std::move(st.error()));
    return std::move(b.root);
}

Result<json> parse_json_strict(std::string_view text) {
    ValueBuilder b(true);
    Parser<ValueBuilder> p(text, b);
    if (Status st = p.run(); !st) return fail(std::move(st.error()));
    return std::move(b.root);
}

Result<std::vector<std::string>> top_level_keys_with_repeats(std::string_view text) {
    RepeatScanner s;
    Parser<RepeatScanner> p(text, s);
    if (Status st = p.run(); !st) return fail(std::move(st.error()));
    std::vector<std::string> keys;
    if (!s.root_object) return keys;
    for (auto& [key, repeated] : s.result)
        if (repeated) keys.push_back(key);
    return keys;
}

}  // namespace qivo
