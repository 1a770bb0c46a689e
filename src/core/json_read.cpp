/*
 * Turns JsonView values into checked C++ scalars and strings, and builds the failure texts for
 * values that do not fit. The readers dispatch on the value's JsonKind, and the integer ones test
 * the range before converting. Alongside them, a thread-local pointer leads to the innermost live
 * JsonFailurePath: the container and record readers in the headers fetch it through
 * json_failure_path and push steps onto it, and `named` later turns those steps into a prefix. The
 * readers' own texts hold no path, so they are the same with or without one.
 */
#include "core/json_read.hpp"

#include <cstdio>
#include <limits>

#include "core/utf8_scan.hpp"

namespace qivo {

namespace {

// The text between double quotes, with quotes, backslashes and control
// characters escaped: \0 \t \r \n \" \\ and \u{<hex>} for the other controls.
void append_quoted(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8_sequence_length(s, i);
        // Length 0 marks a byte that starts no valid sequence: it becomes U+FFFD, and the scan
        // moves on by one byte so that it always advances.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const char32_t cp = utf8_decode(s, i, len);
        switch (cp) {
            case U'\0': out += "\\0"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out.append(s, i, len);
                }
        }
        i += len;
    }
    out += '"';
}

}  // namespace

// --- where a reading failed ---------------------------------------------------

namespace {
// Innermost live failure path of this thread, null when there is none; each thread has its own, so
// readings on different threads do not mix.
thread_local JsonFailurePath* current_failure_path = nullptr;

// Decides whether a key can follow a dot unquoted: ASCII letters, digits and underscores, at most
// 64 bytes, no leading digit. "a1" passes, "1a" and "a-b" do not. The empty check also protects
// key[0] below.
bool plain_name(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return !(key[0] >= '0' && key[0] <= '9');
}
}  // namespace

// Live objects form a stack linked by previous_, so those on one thread must be destroyed there in
// reverse order of creation, as scoped locals are.
JsonFailurePath::JsonFailurePath() noexcept : previous_(current_failure_path) { current_failure_path = this; }

JsonFailurePath::~JsonFailurePath() { current_failure_path = previous_; }

// With root "args" and the steps list, 0, price, the prefix is "`args.list[0].price`: ". Steps of
// a failed reading stay in place, so they must be dropped before the same object serves another
// reading.
std::string JsonFailurePath::named(std::string_view root, std::string_view reason) const {
    if (steps.empty()) return std::string(reason);
    std::string out = "`";
    out += root;
    for (const Step& step : steps) {
        if (step.is_index) {
            out += '[' + std::to_string(step.index) + ']';
        } else if (plain_name(step.key)) {
            out += '.';
            out += step.key;
        } else {
            // Other keys quoted, and a long one cut.
            out += '[';
            const std::string_view key = std::string_view(step.key).substr(0, 64);
            append_quoted(out, key);
            // Position size() - 1 is the closing quote just written, so the ellipsis lands inside
            // the quotes; this has to happen before the bracket is appended.
            if (key.size() < step.key.size()) out.insert(out.size() - 1, "\u2026");
            out += ']';
        }
    }
    out += "`: ";
    out += reason;
    return out;
}

namespace detail {
// Lets the header templates reach the pointer while the variable itself stays private to this
// file.
JsonFailurePath* json_failure_path() noexcept { return current_failure_path; }
}  // namespace detail

// Scalars are shown with their value, but arrays and objects by kind alone, which keeps the text
// short however large they are.
std::string describe_json(JsonView value) {
    switch (value.kind()) {
        case JsonKind::null: return "null";
        case JsonKind::boolean: return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case JsonKind::integer: return "integer `" + std::to_string(value.as_integer()) + "`";
        case JsonKind::unsigned_integer: return "integer `" + std::to_string(value.as_unsigned()) + "`";
        case JsonKind::floating: return "floating point `" + format_json_number(value.as_double()) + "`";
        case JsonKind::string: {
            std::string out = "string ";
            append_quoted(out, value.as_string());
            return out;
        }
        case JsonKind::array: return "sequence";
        case JsonKind::object: return "map";
    }
    return "null";
}

std::string invalid_type(JsonView found, std::string_view expected) {
    std::string out = "invalid type: ";
    out += describe_json(found);
    out += ", expected ";
    out += expected;
    return out;
}

std::string invalid_value_integer(std::int64_t value, std::string_view expected) {
    std::string out = "invalid value: integer `";
    out += std::to_string(value);
    out += "`, expected ";
    out += expected;
    return out;
}

// Separate from the signed form so that values above the int64 maximum, such as
// 18446744073709551615, print unchanged.
std::string invalid_value_unsigned(std::uint64_t value, std::string_view expected) {
    std::string out = "invalid value: integer `";
    out += std::to_string(value);
    out += "`, expected ";
    out += expected;
    return out;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    std::string out = "invalid length ";
    out += std::to_string(length);
    out += ", expected ";
    out += expected;
    return out;
}

std::string missing_field(std::string_view key) {
    std::string out = "missing field `";
    out += key;
    out += '`';
    return out;
}

std::string duplicate_field(std::string_view key) {
    std::string out = "duplicate field `";
    out += key;
    out += '`';
    return out;
}

// An empty list has its own wording, since "expected" would have nothing to follow it.
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    std::string out = "unknown variant `";
    out += text;
    out += "`, ";
    if (names.empty()) {
        out += "there are no variants";
        return out;
    }
    out += "expected ";
    const auto quoted = [&out](std::string_view n) {
        out += '`';
        out += n;
        out += '`';
    };
    if (names.size() == 1) {
        quoted(names[0]);
    } else if (names.size() == 2) {
        quoted(names[0]);
        out += " or ";
        quoted(names[1]);
    } else {
        out += "one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += ", ";
            quoted(names[i]);
        }
    }
    return out;
}

// Nothing is coerced: the number 1 and the string "true" both fail.
Result<bool> read_bool(JsonView value) {
    if (value.kind() != JsonKind::boolean) return fail(invalid_type(value, "a boolean"));
    return value.as_bool();
}

Result<std::string> read_string(JsonView value) {
    if (value.kind() != JsonKind::string) return fail(invalid_type(value, "a string"));
    return std::string(value.as_string());
}

// Integers reach this in either of two kinds, so both are checked. For i8, 200 fails in both,
// while -128 is accepted through the signed one.
Result<std::int64_t> read_signed_in(JsonView value, std::int64_t min, std::int64_t max,
                                    std::string_view type_name) {
    switch (value.kind()) {
        case JsonKind::integer: {
            const std::int64_t v = value.as_integer();
            if (v < min || v > max) return fail(invalid_value_integer(v, type_name));
            return v;
        }
        case JsonKind::unsigned_integer: {
            const std::uint64_t v = value.as_unsigned();
            // An unsigned value needs no check against `min` as long as `min` is not positive. The
            // cast of `max` relies on it not being negative; the integer codecs pass the limits of
            // their type, which meet both conditions.
            if (v > static_cast<std::uint64_t>(max)) return fail(invalid_value_unsigned(v, type_name));
            return static_cast<std::int64_t>(v);
        }
        // Floating values end here too, so 10.0 is refused although it is whole.
        default: return fail(invalid_type(value, type_name));
    }
}

Result<std::uint64_t> read_unsigned_in(JsonView value, std::uint64_t max, std::string_view type_name) {
    switch (value.kind()) {
        case JsonKind::integer: {
            const std::int64_t v = value.as_integer();
            // The sign is tested first because -1 cast to uint64_t becomes the largest value and
            // would pass when `max` is the u64 limit.
            if (v < 0 || static_cast<std::uint64_t>(v) > max) return fail(invalid_value_integer(v, type_name));
            return static_cast<std::uint64_t>(v);
        }
        case JsonKind::unsigned_integer: {
            const std::uint64_t v = value.as_unsigned();
            if (v > max) return fail(invalid_value_unsigned(v, type_name));
            return v;
        }
        default: return fail(invalid_type(value, type_name));
    }
}

// These go through JsonCodec, which supplies the limits and type name of each width and calls back
// into read_signed_in or read_unsigned_in.
Result<std::int64_t> read_i64(JsonView value) { return JsonCodec<std::int64_t>::read(value); }
Result<std::int32_t> read_i32(JsonView value) { return JsonCodec<std::int32_t>::read(value); }
Result<std::int16_t> read_i16(JsonView value) { return JsonCodec<std::int16_t>::read(value); }
Result<std::int8_t> read_i8(JsonView value) { return JsonCodec<std::int8_t>::read(value); }
Result<std::uint64_t> read_u64(JsonView value) { return JsonCodec<std::uint64_t>::read(value); }
Result<std::uint32_t> read_u32(JsonView value) { return JsonCodec<std::uint32_t>::read(value); }
Result<std::uint16_t> read_u16(JsonView value) { return JsonCodec<std::uint16_t>::read(value); }
Result<std::uint8_t> read_u8(JsonView value) { return JsonCodec<std::uint8_t>::read(value); }

// Integers are accepted too, though a double cannot represent every integer beyond 2^53 exactly.
Result<double> read_f64(JsonView value) {
    switch (value.kind()) {
        case JsonKind::integer:
        case JsonKind::unsigned_integer:
        case JsonKind::floating: return value.as_double();
        default: return fail(invalid_type(value, "f64"));
    }
}

Result<float> read_f32(JsonView value) {
    switch (value.kind()) {
        case JsonKind::integer:
        case JsonKind::unsigned_integer:
        case JsonKind::floating: {
            // Beyond the float range the value becomes an infinity.
            const double d = value.as_double();
            // Converting a double outside the float range is undefined behaviour in C++, so both
            // ends are handled before the cast: 1e39 gives infinity, -1e39 negative infinity.
            if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
            if (d < std::numeric_limits<float>::lowest()) return -std::numeric_limits<float>::infinity();
            return static_cast<float>(d);
        }
        default: return fail(invalid_type(value, "f32"));
    }
}

// Returns the position in `names`, which the enum codec casts straight to the enum, so the list
// must follow the enum's values from 0.
Result<std::size_t> read_enum_index(JsonView value, std::span<const std::string_view> names) {
    const auto lookup = [&](std::string_view text) -> Result<std::size_t> {
        // The comparison is exact, including case, and the first match wins if a name is listed
        // twice.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == text) return i;
        return fail(unknown_variant(text, names));
    };
    switch (value.kind()) {
        case JsonKind::string: return lookup(value.as_string());
        case JsonKind::object: {
            // Exactly one member means the callback below sets both `name` and `inner`, which the
            // later dereference of `inner` depends on.
            if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
            std::string_view name;
            std::optional<JsonView> inner;
            (void)value.for_each_member([&](std::string_view k, JsonView v) -> Status {
                name = k;
                inner = v;
                return {};
            });
            // The name is judged before its value: with names "gt" and "lt", {"foo": 1} reports an
            // unknown variant, while {"gt": 1} reports an invalid type, expected unit.
            auto index = lookup(name);
            if (!index) return index;
            if (!inner->is_null()) return fail(invalid_type(*inner, "unit"));
            return index;
        }
        default: return fail(invalid_type(value, "string or map"));
    }
}

}  // namespace qivo
