#pragma once
// A text as a JSON string, appended to `out`: the bytes as they stand
// between quotes when nothing in them needs an escape (message type names
// and the like, so no value is built for them), else what the JSON writer
// gives, invalid UTF-8 replaced.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qivo {

inline void append_json_string(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
            out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

}  // namespace qivo
