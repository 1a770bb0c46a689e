#pragma once
// The two shapes a JSON value takes in the program, seen through one small
// interface, and the one interface every JSON writer writes to.
//
// - `json` (nlohmann::json) is the JSON value: objects keep their keys in
//   ascending byte order and hold each key once (of a key repeated in a text,
//   the last value).
// - `JsonNode` is JSON text as it was written: object members stay in text
//   order and a repeated key stays repeated, so a reader can refuse it.
//
// `JsonView` reads either without copying; `JsonSink` receives a value token
// by token and either builds a `json` or writes compact text.
//
// This header stays light (no nlohmann body): the heavy parts live in the
// .cpp files. Include <nlohmann/json.hpp> where you work with `json` values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/function_ref.hpp"
#include "core/result.hpp"

namespace qivo {

using json = nlohmann::json;

enum class JsonKind {
    null,
    boolean,
    integer,           // a whole number held as signed 64 bits
    unsigned_integer,  // a whole number held as unsigned 64 bits
    floating,          // written with a fraction or an exponent, or beyond 64 bits
    string,
    array,
    object,
};

// One value of parsed JSON text. Object members are `keys[i]` → `items[i]`,
// in text order, repeats kept; array elements are `items`.
struct JsonNode {
    JsonKind kind = JsonKind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double number = 0;
    std::string text;
    std::vector<std::string> keys;
    std::vector<JsonNode> items;
};

// A read-only look at a `json` value or a `JsonNode`. It refers to the value;
// the value must outlive the view.
class JsonView {
public:
    JsonView(const json& value) noexcept : ptr_(&value), node_(false) {}      // NOLINT
    JsonView(const JsonNode& value) noexcept : ptr_(&value), node_(true) {}  // NOLINT

    JsonKind kind() const noexcept;
    bool is_null() const noexcept { return kind() == JsonKind::null; }
    bool is_object() const noexcept { return kind() == JsonKind::object; }
    bool is_array() const noexcept { return kind() == JsonKind::array; }

    // The scalar of the matching kind (false, 0 or empty for another kind).
    bool as_bool() const noexcept;
    std::int64_t as_integer() const noexcept;
    std::uint64_t as_unsigned() const noexcept;
    double as_double() const noexcept;  // any number kind
    std::string_view as_string() const noexcept;

    // Elements of an array, members of an object (repeats counted), else 0.
    std::size_t size() const noexcept;
    // Element `i` of an array (i < size()).
    JsonView element(std::size_t i) const;
    // Visits the members of an object: for a `json` in ascending byte order of
    // the keys, for a `JsonNode` in text order with repeats. Stops at the
    // first failure and returns it.
    Status for_each_member(FunctionRef<Status(std::string_view key, JsonView value)> visit) const;
    // The member under `key` (the last one when repeated), if any.
    std::optional<JsonView> find(std::string_view key) const;

    // The value as a `json` (of a repeated key the last value).
    void copy_to(json& out) const;
    // Compact JSON text of the value.
    std::string dump() const;

    // Whether this view looks at parsed text (repeats possible).
    bool is_node() const noexcept { return node_; }

private:
    const json& j() const noexcept { return *static_cast<const json*>(ptr_); }
    const JsonNode& n() const noexcept { return *static_cast<const JsonNode*>(ptr_); }

    const void* ptr_;
    bool node_;
};

// Receives one JSON value as a stream of tokens. Inside an object every value
// is preceded by `key`.
class JsonSink {
public:
    virtual ~JsonSink() = default;
    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void integer(std::int64_t value) = 0;
    virtual void unsigned_integer(std::uint64_t value) = 0;
    virtual void number(double value) = 0;    // not finite: null
    virtual void number_f32(float value) = 0;  // kept at single precision
    virtual void string(std::string_view value) = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void begin_object() = 0;
    virtual void key(std::string_view key) = 0;
    virtual void end_object() = 0;

    // Writes a whole value as it is.
    void value(JsonView value);
    // Writes a value given as JSON text that is already in the compact form
    // the text writer gives (see json_canonical.hpp): the text writer copies
    // it as it stands, other sinks read it first (a text that does not read
    // is written as null).
    virtual void compact_text(std::string_view text);
};

// Compact JSON text (no blanks or line breaks) of what `produce` writes:
// members in the order written, strings with the standard escapes, texts that
// are not UTF-8 mended with U+FFFD.
std::string render_json_text(FunctionRef<void(JsonSink&)> produce);
// A `json` value of what `produce` writes (objects then sort their keys).
void build_json_value(json& out, FunctionRef<void(JsonSink&)> produce);
// Puts what `produce` writes into `object` under `key`, replacing an earlier
// value under that key; `object` becomes an object first if it is not one.
void put_json_member(json& object, std::string_view key, FunctionRef<void(JsonSink&)> produce);

// Numbers as written in JSON text: the shortest text that reads back as the
// same value; a whole value keeps ".0" ("10.0"); very large or small values
// use an exponent ("1e20", "1.5e-7").
std::string format_json_number(double value);
std::string format_json_number(float value);

}  // namespace qivo
