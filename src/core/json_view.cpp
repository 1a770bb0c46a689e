#include "core/json_view.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_parse.hpp"
#include "core/utf8_scan.hpp"

namespace qivo {

// ---------------------------------------------------------------- JsonView

JsonKind JsonView::kind() const noexcept {
    if (node_) return n().kind;
    switch (j().type()) {
        case json::value_t::boolean: return JsonKind::boolean;
        case json::value_t::number_integer: return JsonKind::integer;
        case json::value_t::number_unsigned: return JsonKind::unsigned_integer;
        case json::value_t::number_float: return JsonKind::floating;
        case json::value_t::string: return JsonKind::string;
        case json::value_t::array: return JsonKind::array;
        case json::value_t::object: return JsonKind::object;
        // Binary values never come from JSON text; they read as null.
        case json::value_t::binary:
        case json::value_t::null:
        case json::value_t::discarded: break;
    }
    return JsonKind::null;
}

bool JsonView::as_bool() const noexcept {
    if (node_) return n().boolean;
    const bool* b = j().get_ptr<const bool*>();
    return b != nullptr && *b;
}

std::int64_t JsonView::as_integer() const noexcept {
    if (node_) return n().integer;
    const auto* v = j().get_ptr<const json::number_integer_t*>();
    return v != nullptr ? *v : 0;
}

std::uint64_t JsonView::as_unsigned() const noexcept {
    if (node_) return n().unsigned_integer;
    const auto* v = j().get_ptr<const json::number_unsigned_t*>();
    return v != nullptr ? *v : 0;
}

double JsonView::as_double() const noexcept {
    switch (kind()) {
        case JsonKind::integer: return static_cast<double>(as_integer());
        case JsonKind::unsigned_integer: return static_cast<double>(as_unsigned());
        case JsonKind::floating:
            if (node_) return n().number;
            return *j().get_ptr<const json::number_float_t*>();
        default: return 0;
    }
}

std::string_view JsonView::as_string() const noexcept {
    if (node_) return n().kind == JsonKind::string ? std::string_view(n().text) : std::string_view();
    const auto* s = j().get_ptr<const std::string*>();
    return s != nullptr ? std::string_view(*s) : std::string_view();
}

std::size_t JsonView::size() const noexcept {
    if (node_) {
        const auto k = n().kind;
        return (k == JsonKind::array || k == JsonKind::object) ? n().items.size() : 0;
    }
    if (j().is_array() || j().is_object()) return j().size();
    return 0;
}

JsonView JsonView::element(std::size_t i) const {
    if (node_) return JsonView(n().items[i]);
    return JsonView(j()[i]);
}

Status JsonView::for_each_member(FunctionRef<Status(std::string_view, JsonView)> visit) const {
    if (node_) {
        const JsonNode& node = n();
        if (node.kind != JsonKind::object) return {};
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            Status st = visit(node.keys[i], JsonView(node.items[i]));
            if (!st) return st;
        }
        return {};
    }
    if (!j().is_object()) return {};
    for (const auto& [key, value] : j().items()) {
        Status st = visit(key, JsonView(value));
        if (!st) return st;
    }
    return {};
}

std::optional<JsonView> JsonView::find(std::string_view key) const {
    if (node_) {
        const JsonNode& node = n();
        if (node.kind != JsonKind::object) return std::nullopt;
        for (std::size_t i = node.items.size(); i-- > 0;)
            if (node.keys[i] == key) return JsonView(node.items[i]);
        return std::nullopt;
    }
    if (!j().is_object()) return std::nullopt;
    auto it = j().find(key);
    if (it == j().end()) return std::nullopt;
    return JsonView(*it);
}

void JsonView::copy_to(json& out) const {
    if (!node_) {
        out = j();
        return;
    }
    build_json_value(out, [&](JsonSink& sink) { sink.value(*this); });
}

std::string JsonView::dump() const {
    return render_json_text([&](JsonSink& sink) { sink.value(*this); });
}

// ---------------------------------------------------------------- JsonSink

void JsonSink::compact_text(std::string_view text) {
    auto node = parse_json_node(text);
    if (node)
        value(JsonView(*node));
    else
        null();
}

void JsonSink::value(JsonView v) {
    switch (v.kind()) {
        case JsonKind::null: null(); return;
        case JsonKind::boolean: boolean(v.as_bool()); return;
        case JsonKind::integer: integer(v.as_integer()); return;
        case JsonKind::unsigned_integer: unsigned_integer(v.as_unsigned()); return;
        case JsonKind::floating: number(v.as_double()); return;
        case JsonKind::string: string(v.as_string()); return;
        case JsonKind::array: {
            begin_array();
            const std::size_t n = v.size();
            for (std::size_t i = 0; i < n; ++i) value(v.element(i));
            end_array();
            return;
        }
        case JsonKind::object:
            begin_object();
            (void)v.for_each_member([&](std::string_view k, JsonView member) -> Status {
                key(k);
                value(member);
                return {};
            });
            end_object();
            return;
    }
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends the character that starts at s[i], or U+FFFD for a byte that
// starts no well-formed UTF-8 sequence; returns the bytes of `s` consumed.
std::size_t append_char_or_replacement(std::string& out, std::string_view s, std::size_t i) {
    const std::size_t len = utf8_sequence_length(s, i);
    if (len == 0) {
        out += kReplacement;
        return 1;
    }
    out.append(s, i, len);
    return len;
}

// The text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD (nothing changes for valid text).
std::string mend_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) i += append_char_or_replacement(out, s, i);
    return out;
}

void append_escaped(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            i += append_char_or_replacement(out, s, i);
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

// Compact text in the order written.
class TextWriter final : public JsonSink {
public:
    explicit TextWriter(std::string& out) : out_(out) {}

    void null() override { scalar("null"); }
    void boolean(bool v) override { scalar(v ? "true" : "false"); }
    void integer(std::int64_t v) override { scalar(std::to_string(v)); }
    void unsigned_integer(std::uint64_t v) override { scalar(std::to_string(v)); }
    void number(double v) override {
        scalar(std::isfinite(v) ? format_json_number(v) : std::string("null"));
    }
    void number_f32(float v) override {
        scalar(std::isfinite(v) ? format_json_number(v) : std::string("null"));
    }
    void string(std::string_view v) override {
        separate();
        append_escaped(out_, v);
    }
    void begin_array() override { open('['); }
    void end_array() override { close(']'); }
    void begin_object() override { open('{'); }
    void key(std::string_view k) override {
        separate();
        append_escaped(out_, k);
        out_ += ':';
        after_key_ = true;
    }
    void end_object() override { close('}'); }
    void compact_text(std::string_view text) override { scalar(text); }

private:
    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (!first_.empty()) {
            if (!first_.back()) out_ += ',';
            first_.back() = false;
        }
    }
    void scalar(std::string_view text) {
        separate();
        out_ += text;
    }
    void open(char c) {
        separate();
        out_ += c;
        first_.push_back(true);
    }
    void close(char c) {
        out_ += c;
        if (!first_.empty()) first_.pop_back();
    }

    std::string& out_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool after_key_ = false;
};

// Builds a json value; objects sort their keys by themselves.
class ValueBuilder final : public JsonSink {
public:
    explicit ValueBuilder(json& root) : root_(root) {}

    void null() override { slot() = nullptr; }
    void boolean(bool v) override { slot() = v; }
    void integer(std::int64_t v) override { slot() = v; }
    void unsigned_integer(std::uint64_t v) override { slot() = v; }
    void number(double v) override {
        if (std::isfinite(v))
            slot() = v;
        else
            slot() = nullptr;
    }
    void number_f32(float v) override {
        if (!std::isfinite(v)) {
            slot() = nullptr;
            return;
        }
        // The double nearest to the float's shortest text, so that the value
        // form shows 0.1 rather than 0.10000000149011612; it reads back as
        // the same float.
        const std::string text = format_json_number(v);
        double d = static_cast<double>(v);
        std::from_chars(text.data(), text.data() + text.size(), d);
        slot() = d;
    }
    void string(std::string_view v) override {
        // A json value must hold UTF-8 or it cannot be written out later.
        if (utf8_valid(v))
            slot() = std::string(v);
        else
            slot() = mend_utf8(v);
    }
    void begin_array() override { open(json::array()); }
    void end_array() override { stack_.pop_back(); }
    void begin_object() override { open(json::object()); }
    void key(std::string_view k) override { key_ = utf8_valid(k) ? std::string(k) : mend_utf8(k); }
    void end_object() override { stack_.pop_back(); }

private:
    json& slot() {
        if (stack_.empty()) return root_;
        json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(nullptr);
            return top.back();
        }
        return top[key_];
    }
    void open(json empty) {
        json& s = slot();
        s = std::move(empty);
        stack_.push_back(&s);
    }

    json& root_;
    std::vector<json*> stack_;
    std::string key_;
};

// Shortest round-trip digits and decimal exponent: value = digits × 10^exp.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

template <class F>
Decimal shortest_decimal(F value) {
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view s(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    Decimal d;
    if (!s.empty() && s.front() == '-') {
        d.negative = true;
        s.remove_prefix(1);
    }
    const std::size_t e = s.find('e');
    const std::string_view mant = s.substr(0, e);
    int exp10 = 0;
    std::string_view exp_text = s.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
    for (char c : mant)
        if (c != '.') d.digits += c;
    // scientific: d.ddd × 10^exp10  →  ddd × 10^(exp10 - (len - 1))
    d.exponent = exp10 - static_cast<int>(d.digits.size() - 1);
    return d;
}

// Plain notation for moderate magnitudes, else d.ddde±x, the decimal point
// always present in plain notation.
std::string layout(const Decimal& d, int max_plain, int min_small) {
    std::string out;
    if (d.negative) out += '-';
    const int length = static_cast<int>(d.digits.size());
    const int k = d.exponent;
    const int kk = length + k;  // 10^(kk-1) <= |v| < 10^kk
    if (0 <= k && kk <= max_plain) {
        out += d.digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= max_plain) {
        out.append(d.digits, 0, static_cast<std::size_t>(kk));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(kk));
    } else if (min_small < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += d.digits;
    } else {
        out += d.digits[0];
        if (length > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

template <class F>
std::string format_number(F value, int max_plain, int min_small) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    return layout(shortest_decimal(value), max_plain, min_small);
}

}  // namespace

std::string format_json_number(double value) { return format_number(value, 16, -5); }
std::string format_json_number(float value) { return format_number(value, 13, -6); }

std::string render_json_text(FunctionRef<void(JsonSink&)> produce) {
    std::string out;
    TextWriter writer(out);
    produce(writer);
    return out;
}

void build_json_value(json& out, FunctionRef<void(JsonSink&)> produce) {
    out = nullptr;
    ValueBuilder builder(out);
    produce(builder);
}

void put_json_member(json& object, std::string_view key, FunctionRef<void(JsonSink&)> produce) {
    if (!object.is_object()) object = json::object();
    json value;
    build_json_value(value, produce);
    const std::string k = utf8_valid(key) ? std::string(key) : mend_utf8(key);
    object[k] = std::move(value);
}

}  // namespace qivo
