#pragma once
// JSON records: a record's fields are declared once, next to the struct, and
// every reader and writer of the record comes from that declaration.
//
//   struct RuleCondition {
//       std::string field;
//       CondOp op{};
//       std::string value = "0";
//   };
//   constexpr auto json_record(const RuleCondition*) {
//       using R = RuleCondition;
//       return qivo::record("RuleCondition",
//           required("field", &R::field),
//           required("op", &R::op),
//           field("value", &R::value));
//   }
//
// (Outside namespace qivo, write qivo::required and qivo::field.)
//
// The order of the fields is the declaration order: the order of the array
// form and of the text form. `field` has a value when absent: the member's
// value in a default-constructed record (its default member initializer), so
// the struct itself states the absent values. `required` has none: its absence
// fails. A required std::optional member reads as none when its key is absent
// from an object, but an array form that ends before it fails.
//
// Reading (read_json<R>, from a `json` value or a parsed JsonNode):
// - object form: keys match exactly; unknown keys are skipped unread; members
//   are visited in the value's order (ascending byte order for a `json`, text
//   order for parsed text); a known key given twice fails with
//   "duplicate field `<key>`" (only parsed text can hold one); then the first
//   absent required key in declaration order fails with
//   "missing field `<key>`";
// - array form: element i is field i; an array that ends before a required
//   field fails with "invalid length <i>, expected struct <R> with <N>
//   elements", a longer one with "invalid length <len>, expected fewer
//   elements in array";
// - any other value fails with "invalid type: <found>, expected struct <R>".
// The first failure ends the reading; nothing of the record is returned.
//
// read_json_text<R> reads JSON text directly, so that a repeated key is seen.
// read_json_lenient<R> never fails: a field whose value does not read takes
// its absent value.
//
// Writing: write_json_text (compact, keys in declaration order) and
// write_json_value / to_json_value (a `json`, keys in byte order); every key
// is written, an empty optional as null (or not at all, for an
// `omitted_if_none` field), an enum as its name.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_parse.hpp"
#include "core/json_read.hpp"
#include "core/json_view.hpp"
#include "core/result.hpp"

namespace qivo {

// One field of a record: its key, its member, whether it is required and
// whether an empty optional is left out of what is written.
template <class R, class M>
struct FieldDecl {
    using record_type = R;
    using member_type = M;
    std::string_view key;
    M R::*member;
    bool required;
    bool omit_if_none = false;
};

// A field with a value when absent (the member's value in `R{}`).
template <class R, class M>
constexpr FieldDecl<R, M> field(std::string_view key, M R::*member) {
    return {key, member, false};
}

// A field whose absence fails the reading.
template <class R, class M>
constexpr FieldDecl<R, M> required(std::string_view key, M R::*member) {
    return {key, member, true};
}

// An optional field that is absent when none: read like `field`, and left
// out of both written forms (key and value) when it holds nothing.
template <class R, class T>
constexpr FieldDecl<R, std::optional<T>> omitted_if_none(std::string_view key, std::optional<T> R::*member) {
    return {key, member, false, true};
}

template <class R, class... Fields>
struct RecordDecl {
    using record_type = R;
    std::string_view name;
    std::tuple<Fields...> fields;
    static constexpr std::size_t size = sizeof...(Fields);
};

// The declaration of a record named `name` (the name used in failure texts).
template <class First, class... Rest>
constexpr auto record(std::string_view name, First first, Rest... rest) {
    using R = typename First::record_type;
    static_assert((std::is_same_v<typename Rest::record_type, R> && ...),
                  "every field of a record belongs to the same struct");
    return RecordDecl<R, First, Rest...>{name, {first, rest...}};
}

// A type is a record when a `json_record(const T*)` declaration is found for it
// (next to the struct, in its namespace).
template <class T>
concept JsonRecord = std::is_class_v<T> && requires(const T* p) {
    { json_record(p) };
};

template <JsonRecord R>
inline constexpr auto record_decl_v = json_record(static_cast<const R*>(nullptr));

// The number of fields of a record.
template <JsonRecord R>
inline constexpr std::size_t record_size_v = std::remove_cvref_t<decltype(record_decl_v<R>)>::size;

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class Decl, class F>
constexpr void for_each_field(const Decl& decl, F&& f) {
    std::apply(
        [&](const auto&... fields) {
            std::size_t i = 0;
            (f(fields, i++), ...);
        },
        decl.fields);
}

template <class Decl>
constexpr bool keys_unique(const Decl& decl) {
    std::array<std::string_view, Decl::size> keys{};
    for_each_field(decl, [&](const auto& f, std::size_t i) { keys[i] = f.key; });
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i] == keys[j]) return false;
    return true;
}

inline std::string struct_text(std::string_view name) {
    std::string out = "struct ";
    out += name;
    return out;
}

inline std::string struct_length_text(std::string_view name, std::size_t n) {
    std::string out = struct_text(name);
    out += " with ";
    out += std::to_string(n);
    out += n == 1 ? " element" : " elements";
    return out;
}

// Reads `value` into the field's member of `out`.
template <class R, class M>
Status read_member(R& out, const FieldDecl<R, M>& f, JsonView value) {
    auto r = read_key_at(f.key, [&] { return JsonCodec<M>::read(value); });
    if (!r) return fail(std::move(r.error()));
    out.*(f.member) = std::move(*r);
    return {};
}

template <class R>
Result<R> read_record_object(JsonView v) {
    constexpr auto& decl = record_decl_v<R>;
    R out{};
    std::array<bool, record_size_v<R>> seen{};
    Status st = v.for_each_member([&](std::string_view key, JsonView value) -> Status {
        Status result;
        bool matched = false;
        for_each_field(decl, [&](const auto& f, std::size_t i) {
            if (matched || f.key != key) return;
            matched = true;
            if (seen[i]) {
                result = fail(duplicate_field(key));
                return;
            }
            seen[i] = true;
            result = read_member(out, f, value);
        });
        return result;
    });
    if (!st) return fail(std::move(st.error()));
    std::optional<std::string_view> missing;
    for_each_field(decl, [&](const auto& f, std::size_t i) {
        if (seen[i] || !f.required) return;
        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
        if constexpr (is_optional<M>::value)
            out.*(f.member) = std::nullopt;
        else if (!missing)
            missing = f.key;
    });
    if (missing) return fail(missing_field(*missing));
    return out;
}

template <class R>
Result<R> read_record_array(JsonView v) {
    constexpr auto& decl = record_decl_v<R>;
    R out{};
    const std::size_t len = v.size();
    Status st;
    for_each_field(decl, [&](const auto& f, std::size_t i) {
        if (!st) return;
        if (i < len)
            st = read_member(out, f, v.element(i));
        else if (f.required)
            st = fail(invalid_length(i, struct_length_text(decl.name, record_size_v<R>)));
    });
    if (!st) return fail(std::move(st.error()));
    if (len > record_size_v<R>) return fail(invalid_length(len, "fewer elements in array"));
    return out;
}

}  // namespace detail

// The reader and writer of a record, from its declaration. Defined below,
// outside the class, so that a large record can be compiled once (see JSON
// records compiled once, below).
template <class R>
struct RecordCodec {
    static Result<R> read(JsonView v);
    static void write(JsonSink& s, const R& r);
};

template <class R>
Result<R> RecordCodec<R>::read(JsonView v) {
    switch (v.kind()) {
        case JsonKind::object: return detail::read_record_object<R>(v);
        case JsonKind::array: return detail::read_record_array<R>(v);
        default: return fail(invalid_type(v, detail::struct_text(record_decl_v<R>.name)));
    }
}

template <class R>
void RecordCodec<R>::write(JsonSink& s, const R& r) {
    s.begin_object();
    detail::for_each_field(record_decl_v<R>, [&](const auto& f, std::size_t) {
        using M = typename std::remove_cvref_t<decltype(f)>::member_type;
        if constexpr (detail::is_optional<M>::value)
            if (f.omit_if_none && !(r.*(f.member))) return;
        s.key(f.key);
        JsonCodec<M>::write(s, r.*(f.member));
    });
    s.end_object();
}

template <JsonRecord R>
struct JsonCodec<R> : RecordCodec<R> {
    static_assert(std::is_same_v<typename std::remove_cvref_t<decltype(record_decl_v<R>)>::record_type, R>,
                  "a record declares its own fields (a derived struct needs a declaration of its own)");
    static_assert(detail::keys_unique(record_decl_v<R>), "a record declares each key once");
    static_assert(std::is_default_constructible_v<R>, "a record's absent values come from R{}");
};

// JSON records compiled once. A large record (many fields, nested records)
// read or written in many files costs each of them the whole reader and
// writer. Declare it next to the record, outside every namespace,
//
//   extern template struct qivo::RecordCodec<qivo::streaming::config::HubConfig>;
//
// and define it in one .cpp of its own:
//
//   template struct qivo::RecordCodec<qivo::streaming::config::HubConfig>;
//
// Every other file then calls that one reader and writer.

// Reads a T from JSON text; a record refuses a known key given twice in one
// object ("duplicate field `<key>`"), at whatever depth it is.
template <class T>
Result<T> read_json_text(std::string_view text) {
    auto node = parse_json_node(text);
    if (!node) return fail(std::move(node.error()));
    return JsonCodec<T>::read(JsonView(*node));
}

// Reads a record field by field: a field that is absent, or whose value does
// not read, takes its absent value; a value that is neither an object nor an
// array gives the record of absent values. Of a key given twice the last value
// counts.
template <JsonRecord R>
R read_json_lenient(JsonView v) {
    constexpr auto& decl = record_decl_v<R>;
    const R absent{};
    R out{};
    JsonFailurePath* path = detail::json_failure_path();
    const std::size_t depth = path ? path->steps.size() : 0;
    const auto take = [&](const auto& f, JsonView value) {
        if (!detail::read_member(out, f, value)) {
            out.*(f.member) = absent.*(f.member);
            // Taken care of: not where a later failure happened.
            if (path) path->steps.resize(depth);
        }
    };
    if (v.is_object()) {
        (void)v.for_each_member([&](std::string_view key, JsonView value) -> Status {
            bool matched = false;
            detail::for_each_field(decl, [&](const auto& f, std::size_t) {
                if (matched || f.key != key) return;
                matched = true;
                take(f, value);
            });
            return {};
        });
    } else if (v.is_array()) {
        const std::size_t len = v.size();
        detail::for_each_field(decl, [&](const auto& f, std::size_t i) {
            if (i < len) take(f, v.element(i));
        });
    }
    return out;
}

// The keys of record R that `v` leaves out, in declaration order: in object
// form each key it does not name, in array form the fields past its end.
// Fields written only when they hold something (omitted_if_none) never
// count; a value of another type leaves none out (its reader refuses it).
template <JsonRecord R>
std::vector<std::string_view> absent_record_keys(JsonView v) {
    std::vector<std::string_view> absent;
    const std::size_t len = v.is_array() ? v.size() : 0;
    detail::for_each_field(record_decl_v<R>, [&](const auto& f, std::size_t i) {
        if (f.omit_if_none) return;
        if (v.is_object() ? !v.find(f.key) : (v.is_array() && i >= len)) absent.push_back(f.key);
    });
    return absent;
}

// The value of the field `key` of record R in `v`, in object or array form;
// none when `v` does not hold it.
template <JsonRecord R>
std::optional<JsonView> record_field_value(JsonView v, std::string_view key) {
    if (v.is_object()) return v.find(key);
    std::optional<JsonView> out;
    detail::for_each_field(record_decl_v<R>, [&](const auto& f, std::size_t i) {
        if (f.key == key && v.is_array() && i < v.size()) out = v.element(i);
    });
    return out;
}

// Compact JSON text of a value: records with their keys in declaration order.
template <class T>
std::string write_json_text(const T& value) {
    return render_json_text([&](JsonSink& s) { JsonCodec<T>::write(s, value); });
}

// The value form: a `json` whose objects keep their keys in byte order.
template <class T>
void write_json_value(const T& value, json& out) {
    build_json_value(out, [&](JsonSink& s) { JsonCodec<T>::write(s, value); });
}

// The same, returned (include <nlohmann/json.hpp> to use it).
template <class T, class J = json>
J to_json_value(const T& value) {
    J out;
    write_json_value(value, out);
    return out;
}

// Converts `value` to its value form and puts it into `object` under `key`,
// replacing any earlier value under that key.
template <class T>
void put_json_field(json& object, std::string_view key, const T& value) {
    put_json_member(object, key, [&](JsonSink& s) { JsonCodec<T>::write(s, value); });
}

}  // namespace qivo
