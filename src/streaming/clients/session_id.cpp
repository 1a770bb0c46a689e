/*
 * Formats random bytes as a hyphenated identifier and passes on a failure of the random source.
 */
#include "streaming/clients/session_id.hpp"

#include "core/token.hpp"

namespace qivo::streaming::chat {

Result<std::string> new_session_id() {
    auto bytes = random_bytes(16);
    if (!bytes) return fail(bytes.error());
    const std::string hex = hex_encode(*bytes);
    std::string id;
    id.reserve(36);
    std::size_t at = 0;
    // The groups add up to 32, the two digits of each byte.
    for (std::size_t group : {8u, 4u, 4u, 4u, 12u}) {
        if (at != 0) id += '-';
        id.append(hex, at, group);
        at += group;
    }
    return id;
}

}  // namespace qivo::streaming::chat
