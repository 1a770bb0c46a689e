#include "core/digest.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/token.hpp"

namespace qivo {

namespace {

template <class Digest>
Digest evp_digest(const EVP_MD* kind, std::string_view data) {
    Digest out{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, kind, nullptr);
    return out;
}

}  // namespace

Sha256Digest sha256(std::string_view data) { return evp_digest<Sha256Digest>(EVP_sha256(), data); }

Md5Digest md5(std::string_view data) { return evp_digest<Md5Digest>(EVP_md5(), data); }

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    Sha256Digest out{};
    unsigned int len = 0;
    // A zero-length key still needs a valid pointer.
    static const unsigned char empty = 0;
    const void* key_ptr = key.empty() ? static_cast<const void*>(&empty) : key.data();
    HMAC(EVP_sha256(), key_ptr, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), out.data(), &len);
    return out;
}

std::string digest_hex(const Sha256Digest& digest) {
    return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string sha256_hex(std::string_view data) { return digest_hex(sha256(data)); }

void wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace qivo
