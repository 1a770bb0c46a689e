#pragma once
// Self-signed TLS identities for loopback test servers: a fresh P-256 key
// and a certificate for "127.0.0.1" (its common name and an IP subject
// alternative name), valid from an hour ago to an hour from now. A client
// that verifies against the system's trust store refuses it; one that trusts
// the certificate itself (as a CA file) accepts it.
#include <openssl/ssl.h>

#include <filesystem>
#include <string>

namespace qivo::testing {

struct TestCertificate {
    std::string cert_pem;
    std::string key_pem;

    // Installs the certificate and key in a server context.
    void use_in(SSL_CTX* ctx) const;
    // Writes cert.pem and key.pem into `dir`.
    void write_to(const std::filesystem::path& dir) const;
};

TestCertificate make_test_certificate();

}  // namespace qivo::testing
