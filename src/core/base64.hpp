#pragma once
// Base64 in the standard alphabet with "=" padding (RFC 4648 section 4).
#include <optional>
#include <string>
#include <string_view>

namespace qivo {

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not canonical padded Base64.
std::optional<std::string> base64_decode(std::string_view text);
// The URL-safe alphabet ("-" and "_") without padding (RFC 4648 section 5);
// nothing on any other character or on unused bits that are not zero.
std::optional<std::string> base64url_decode_unpadded(std::string_view text);

}  // namespace qivo
