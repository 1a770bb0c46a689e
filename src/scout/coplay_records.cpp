/*
 * Writes and reads the one marked line that carries a co-play result from the child to its parent.
 * Two builders put the marker in front of an OK or ERR payload. The reader scans the whole output,
 * keeps the payload of the last marked line and turns it back into a result or a failure, so both
 * sides must change together.
 */
#include "scout/coplay_records.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "game/text_file.hpp"

namespace qivo::scout {

namespace {

// The space is part of the match, so a payload such as "OKAY" is not taken for a result.
constexpr std::string_view kOkPrefix = "OK ";
constexpr std::string_view kErrPrefix = "ERR ";

// The payload of the last marked line (trimmed), if any line is marked.
std::optional<std::string_view> last_marked_payload(std::string_view text) {
    std::optional<std::string_view> payload;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Without a line feed the rest must become empty: npos + 1 wraps to 0 and would read the
        // same line forever.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_ws(line);
        if (line.starts_with(kCoplayMarker)) payload = trim_ws(line.substr(kCoplayMarker.size()));
    }
    return payload;
}

}  // namespace

std::string coplay_ok_line(const CoplayChildResult& result) {
    std::string line(kCoplayMarker);
    line += " OK ";
    line += write_json_text(result);
    return line;
}

std::string coplay_err_line(std::string_view message) {
    std::string line(kCoplayMarker);
    line += " ERR ";
    line += message;
    return line;
}

Result<CoplayChildResult> read_coplay_child_output(std::string_view output) {
    // Must outlive `payload`, which is a view into this string.
    const std::string text = game::lossy_utf8(output);
    auto payload = last_marked_payload(text);
    if (!payload) return fail("coplay child produced no result");
    if (payload->starts_with(kOkPrefix)) {
        auto result = read_json_text<CoplayChildResult>(payload->substr(kOkPrefix.size()));
        if (!result) return fail("parse coplay result: " + result.error());
        return result;
    }
    if (payload->starts_with(kErrPrefix)) return fail(std::string(payload->substr(kErrPrefix.size())));
    return fail("coplay child: unrecognized result");
}

std::string coplay_read_summary(const CoplayChildResult& result) {
    return fmt::format("[coplay] read in child: {} roster + {} friends \xe2\x80\x94 Qivo's main process stays off appid 730",
                       result.entries.size(), result.friends.size());
}

}  // namespace qivo::scout
