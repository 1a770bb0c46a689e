#pragma once
// Reading typed values from JSON, with the exact failure texts the front end
// is promised. Usable on their own (command arguments are read one by one)
// and the building blocks of the record readers in json_record.hpp.
//
// Texts (no trailing full stop, no position):
//   invalid type: <found>, expected <what>
//   invalid value: integer `<n>`, expected <integer type>
//   invalid value: map, expected map with a single key
//   invalid length <n>, expected <what>
//   missing field `<key>`
//   duplicate field `<key>`
//   unknown variant `<text>`, expected <names>
// <found>: null | boolean `true` | integer `5` | floating point `10.0` |
//          string "te\"xt" | sequence | map
// <what>:  a boolean | a string | i64 (u32, u16 ... by width) | f64 | f32 |
//          a sequence | a map | struct <Record> | string or map | unit
//
// Every type T that can be read and written has a JsonCodec<T> with
//   static Result<T> read(JsonView);
//   static void write(JsonSink&, const T&);
// Provided here: bool, integers of every width, double, float, std::string,
// std::optional<T> (null reads as none), std::vector<T>, std::pair<A, B> (an
// array of exactly two values), std::map<std::string, T> (of a repeated key
// the last value), `json` itself (any value, include
// <nlohmann/json.hpp>), and enumerations declared like this, next to the enum:
//
//   enum class CondOp { gt, gte, lt, lte, eq, neq };
//   constexpr auto json_enum_names(CondOp) {
//       return std::to_array<std::string_view>({"gt", "gte", "lt", "lte", "eq", "neq"});
//   }
//
// The names are in the order of the enum's values 0, 1, 2 ...; an enum value
// is read from its name or from an object {"<name>": null}, and written as its
// name. Records are declared in json_record.hpp.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_view.hpp"
#include "core/result.hpp"

namespace qivo {

// ------------------------------------------------------------- failure texts

// The description of a value in failure texts (<found> above).
std::string describe_json(JsonView value);

std::string invalid_type(JsonView found, std::string_view expected);
std::string invalid_value_integer(std::int64_t value, std::string_view expected);
std::string invalid_value_unsigned(std::uint64_t value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more, "`a`" for one.
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);

// ---------------------------------------------------------- primitive readers

Result<bool> read_bool(JsonView value);
Result<std::string> read_string(JsonView value);
Result<std::int64_t> read_i64(JsonView value);
Result<std::int32_t> read_i32(JsonView value);
Result<std::int16_t> read_i16(JsonView value);
Result<std::int8_t> read_i8(JsonView value);
Result<std::uint64_t> read_u64(JsonView value);
Result<std::uint32_t> read_u32(JsonView value);
Result<std::uint16_t> read_u16(JsonView value);
Result<std::uint8_t> read_u8(JsonView value);
// Any JSON number, whole or not.
Result<double> read_f64(JsonView value);
Result<float> read_f32(JsonView value);

// Whole numbers within [min, max] (or [0, max]); `type_name` is the name used
// in the failure texts ("i64", "u32" ...).
Result<std::int64_t> read_signed_in(JsonView value, std::int64_t min, std::int64_t max,
                                    std::string_view type_name);
Result<std::uint64_t> read_unsigned_in(JsonView value, std::uint64_t max, std::string_view type_name);

// The position of an enumeration name read from a string or a {"<name>": null}
// object.
Result<std::size_t> read_enum_index(JsonView value, std::span<const std::string_view> names);

// -------------------------------------------------- where a reading failed

// While one is alive on a thread, the readers of records, lists, pairs and
// maps on that thread note the way to the member they were reading when it
// failed, so that the caller can name the member in its failure text
// ("`args.commands.list[0].price`: invalid value: integer `-1`, expected
// u32"). Without one they note nothing, and no reader's own text changes.
class JsonFailurePath {
public:
    JsonFailurePath() noexcept;
    ~JsonFailurePath();
    JsonFailurePath(const JsonFailurePath&) = delete;
    JsonFailurePath& operator=(const JsonFailurePath&) = delete;

    // `reason` as it stands when the failure was the value itself, else
    // "`<root>.a[2].b`: <reason>".
    std::string named(std::string_view root, std::string_view reason) const;

    // Used by the readers: the member being read, as a key or an index.
    struct Step {
        std::string key;
        std::size_t index = 0;
        bool is_index = false;
    };
    std::vector<Step> steps;

private:
    JsonFailurePath* previous_;
};

namespace detail {

// The thread's failure path, or none.
JsonFailurePath* json_failure_path() noexcept;

// Runs `read` (the reading of one member: the key of a record or a map, the
// index of a list) with the member noted on the thread's failure path: kept
// when the reading fails, dropped when it succeeds. Nothing is noted, or
// copied, when the thread has no failure path.
template <class Read>
auto read_member_at(std::string_view key, std::size_t index, bool is_index, Read&& read) {
    JsonFailurePath* path = json_failure_path();
    if (!path) return read();
    const std::size_t depth = path->steps.size();
    path->steps.push_back({std::string(key), index, is_index});
    auto r = read();
    if (r) path->steps.resize(depth);
    return r;
}
template <class Read>
auto read_key_at(std::string_view key, Read&& read) {
    return read_member_at(key, 0, false, std::forward<Read>(read));
}
template <class Read>
auto read_index_at(std::size_t index, Read&& read) {
    return read_member_at({}, index, true, std::forward<Read>(read));
}

}  // namespace detail

// ------------------------------------------------------------------- codecs

template <class T>
struct JsonCodec;  // specialised below and in json_record.hpp

template <class T>
concept JsonReadable = requires(JsonView v) {
    { JsonCodec<T>::read(v) } -> std::same_as<Result<T>>;
};

// Reads a T (any type with a codec).
template <class T>
Result<T> read_json(JsonView value) {
    return JsonCodec<T>::read(value);
}

template <>
struct JsonCodec<bool> {
    static Result<bool> read(JsonView v) { return read_bool(v); }
    static void write(JsonSink& s, bool v) { s.boolean(v); }
};

template <>
struct JsonCodec<std::string> {
    static Result<std::string> read(JsonView v) { return read_string(v); }
    static void write(JsonSink& s, const std::string& v) { s.string(v); }
};

namespace detail {
template <class T>
concept JsonInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                      !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

template <class T>
constexpr std::string_view integer_type_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1: return s ? "i8" : "u8";
        case 2: return s ? "i16" : "u16";
        case 4: return s ? "i32" : "u32";
        default: return s ? "i64" : "u64";
    }
}
}  // namespace detail

template <detail::JsonInteger T>
struct JsonCodec<T> {
    static constexpr std::string_view type_name = detail::integer_type_name<T>();
    static Result<T> read(JsonView v) {
        if constexpr (std::is_signed_v<T>) {
            auto r = read_signed_in(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), type_name);
            if (!r) return fail(std::move(r.error()));
            return static_cast<T>(*r);
        } else {
            auto r = read_unsigned_in(v, std::numeric_limits<T>::max(), type_name);
            if (!r) return fail(std::move(r.error()));
            return static_cast<T>(*r);
        }
    }
    static void write(JsonSink& s, T v) {
        if constexpr (std::is_signed_v<T>)
            s.integer(static_cast<std::int64_t>(v));
        else
            s.unsigned_integer(static_cast<std::uint64_t>(v));
    }
};

template <>
struct JsonCodec<double> {
    static Result<double> read(JsonView v) { return read_f64(v); }
    static void write(JsonSink& s, double v) { s.number(v); }
};

template <>
struct JsonCodec<float> {
    static Result<float> read(JsonView v) { return read_f32(v); }
    static void write(JsonSink& s, float v) { s.number_f32(v); }
};

template <class T>
struct JsonCodec<std::optional<T>> {
    static Result<std::optional<T>> read(JsonView v) {
        if (v.is_null()) return std::optional<T>();
        auto r = JsonCodec<T>::read(v);
        if (!r) return fail(std::move(r.error()));
        return std::optional<T>(std::move(*r));
    }
    static void write(JsonSink& s, const std::optional<T>& v) {
        if (v)
            JsonCodec<T>::write(s, *v);
        else
            s.null();
    }
};

template <class T>
struct JsonCodec<std::vector<T>> {
    static Result<std::vector<T>> read(JsonView v) {
        if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
        std::vector<T> out;
        const std::size_t n = v.size();
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto r = detail::read_index_at(i, [&] { return JsonCodec<T>::read(v.element(i)); });
            if (!r) return fail(std::move(r.error()));
            out.push_back(std::move(*r));
        }
        return out;
    }
    static void write(JsonSink& s, const std::vector<T>& v) {
        s.begin_array();
        for (const T& e : v) JsonCodec<T>::write(s, e);
        s.end_array();
    }
};

// A pair is an array of exactly two values, first then second.
template <class A, class B>
struct JsonCodec<std::pair<A, B>> {
    static Result<std::pair<A, B>> read(JsonView v) {
        static constexpr std::string_view expected = "a tuple of size 2";
        if (!v.is_array()) return fail(invalid_type(v, expected));
        const std::size_t n = v.size();
        if (n < 2) return fail(invalid_length(n, expected));
        if (n > 2) return fail(invalid_length(n, "fewer elements in array"));
        auto first = detail::read_index_at(0, [&] { return JsonCodec<A>::read(v.element(0)); });
        if (!first) return fail(std::move(first.error()));
        auto second = detail::read_index_at(1, [&] { return JsonCodec<B>::read(v.element(1)); });
        if (!second) return fail(std::move(second.error()));
        return std::pair<A, B>(std::move(*first), std::move(*second));
    }
    static void write(JsonSink& s, const std::pair<A, B>& v) {
        s.begin_array();
        JsonCodec<A>::write(s, v.first);
        JsonCodec<B>::write(s, v.second);
        s.end_array();
    }
};

template <class T>
struct JsonCodec<std::map<std::string, T>> {
    static Result<std::map<std::string, T>> read(JsonView v) {
        if (!v.is_object()) return fail(invalid_type(v, "a map"));
        std::map<std::string, T> out;
        Status st = v.for_each_member([&](std::string_view key, JsonView value) -> Status {
            auto r = detail::read_key_at(key, [&] { return JsonCodec<T>::read(value); });
            if (!r) return fail(std::move(r.error()));
            out.insert_or_assign(std::string(key), std::move(*r));
            return {};
        });
        if (!st) return fail(std::move(st.error()));
        return out;
    }
    static void write(JsonSink& s, const std::map<std::string, T>& v) {
        s.begin_object();
        for (const auto& [key, value] : v) {
            s.key(key);
            JsonCodec<T>::write(s, value);
        }
        s.end_object();
    }
};

// Any JSON value, kept as it is (a field of free-form JSON).
template <class J>
    requires std::same_as<J, json>
struct JsonCodec<J> {
    static Result<J> read(JsonView v) {
        J out;
        v.copy_to(out);
        return out;
    }
    static void write(JsonSink& s, const J& v) { s.value(JsonView(v)); }
};

// ------------------------------------------------------------- enumerations

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires(E e) {
    { json_enum_names(e) };
};

template <JsonEnum E>
constexpr auto json_enum_names_of() {
    return json_enum_names(E{});
}

// The name of an enum value ("" for a value outside the names).
template <JsonEnum E>
constexpr std::string_view enum_name(E value) {
    constexpr auto names = json_enum_names_of<E>();
    const auto i = static_cast<std::size_t>(value);
    return i < names.size() ? names[i] : std::string_view();
}

// The enum value with exactly this name, if any.
template <JsonEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    constexpr auto names = json_enum_names_of<E>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

template <JsonEnum E>
struct JsonCodec<E> {
    static Result<E> read(JsonView v) {
        static constexpr auto names = json_enum_names_of<E>();
        auto r = read_enum_index(v, names);
        if (!r) return fail(std::move(r.error()));
        return static_cast<E>(*r);
    }
    static void write(JsonSink& s, E v) {
        const std::string_view name = enum_name(v);
        if (name.empty())
            s.null();
        else
            s.string(name);
    }
};

}  // namespace qivo
