#pragma once
// SHA-256, HMAC-SHA256 (RFC 2104) and MD5 over byte strings. MD5 serves
// only schemes that are defined on it, never as a protection.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qivo {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Md5Digest = std::array<std::uint8_t, 16>;

Sha256Digest sha256(std::string_view data);
Sha256Digest hmac_sha256(std::string_view key, std::string_view message);
Md5Digest md5(std::string_view data);

// The digest as 64 lower-case hexadecimal digits.
std::string digest_hex(const Sha256Digest& digest);
std::string sha256_hex(std::string_view data);

// Overwrites the bytes so that a secret does not linger in freed memory.
void wipe(std::string& secret);

}  // namespace qivo
