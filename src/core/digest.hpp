#pragma once
// SHA-256 and HMAC-SHA256 (RFC 2104) over byte strings.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qivo {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);
Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

// The digest as 64 lower-case hexadecimal digits.
std::string digest_hex(const Sha256Digest& digest);
std::string sha256_hex(std::string_view data);

// Overwrites the bytes so that a secret does not linger in freed memory.
void wipe(std::string& secret);

}  // namespace qivo
