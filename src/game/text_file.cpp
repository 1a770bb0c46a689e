#include "game/text_file.hpp"

#include "core/atomic_file.hpp"

namespace qivo::game {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = read_file_bytes(path);
    if (!text) return fail(os_error_text(text.error()));
    if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
    return std::move(*text);
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace qivo::game
