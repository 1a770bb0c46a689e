#pragma once
// A text as a JSON string, appended to `out`: the bytes as they stand
// between quotes when nothing in them needs an escape (message type names
// and the like, so no value is built for them), else what the JSON writer
// gives, invalid UTF-8 replaced.
#include <string>
#include <string_view>

namespace qivo {

void append_json_string(std::string& out, std::string_view text);

}  // namespace qivo
