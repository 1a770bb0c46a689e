/*
 * Scans for bytes that need escaping before appending anything, so falling back to the nlohmann
 * writer cannot leave a half-written string in `out`.
 */
#include "core/json_quote.hpp"

#include <nlohmann/json.hpp>

namespace qivo {

void append_json_string(std::string& out, std::string_view text) {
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
