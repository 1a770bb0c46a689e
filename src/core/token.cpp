/*
 * Makes random tokens, compares them and puts new ones into use. A token is 16 bytes from OpenSSL
 * written as hexadecimal, and a failure travels as a Result error from random_bytes() through
 * new_random_token() to renew_token().
 */
#include "core/token.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

namespace qivo {

Result<std::string> random_bytes(std::size_t n) {
    std::string out(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        // Empties this thread's OpenSSL error queue, so that a later check of the queue does not
        // find this failure.
        ERR_clear_error();
        return fail("the system random source failed");
    }
    return out;
}

std::string hex_encode(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that the shift gives 0 to 15: 0xaf splits into 10 and 15, "af".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0f];
    }
    return out;
}

Result<std::string> new_random_token() {
    auto bytes = random_bytes(16);
    if (!bytes) return fail(bytes.error());
    return hex_encode(*bytes);
}

bool constant_time_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool token_matches(std::string_view stored, std::string_view presented) {
    // Two empty strings compare equal below, so an empty stored token has to be refused first.
    if (stored.empty()) return false;
    return constant_time_equals(stored, presented);
}

Result<std::string> renew_token(const std::function<Status(const std::string&)>& save,
                                const std::function<void(const std::string&)>& install) {
    auto token = new_random_token();
    if (!token) return fail("could not make a new token: " + token.error());
    if (auto saved = save(*token); !saved) return fail(std::move(saved.error()));
    install(*token);
    return token;
}

}  // namespace qivo
