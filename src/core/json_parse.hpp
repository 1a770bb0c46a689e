#pragma once
// Reading JSON text. One strict grammar (RFC 8259: one value, white space
// around it, UTF-8 strings, no comments, no trailing commas, nesting up to
// 128 levels) and three results:
//
// - `parse_json_node`: the text as written, object members in text order and
//   repeated keys kept, for readers that refuse a repeated key of their own
//   (read_json_text in json_record.hpp).
// - `parse_json`: a `json` value; of a key repeated in one object the last
//   value counts.
// - `parse_json_strict`: a `json` value, but a key repeated in any object
//   fails with "duplicate field `<key>`" (the first repeat in text order).
//
// A text that is not JSON fails with a message and its place, for example
// "expected value at line 1 column 1" or "EOF while parsing an object at
// line 3 column 2".
#include <string>
#include <string_view>
#include <vector>

#include "core/json_view.hpp"
#include "core/result.hpp"

namespace qivo {

Result<JsonNode> parse_json_node(std::string_view text);

// Include <nlohmann/json.hpp> to use the two below.
Result<json> parse_json(std::string_view text);
Result<json> parse_json_strict(std::string_view text);

// For the text of a JSON object: the top-level keys whose value (the last one
// when the key itself is repeated) holds, in some object at any depth, a key
// given twice. Sorted by byte order. A text whose value is not an object has
// none; a text that is not JSON fails.
Result<std::vector<std::string>> top_level_keys_with_repeats(std::string_view text);

}  // namespace qivo
