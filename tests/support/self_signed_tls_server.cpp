/*
 * Runs blocking TLS handshakes on a LoopbackServer, all from one SSL context that holds a fresh
 * certificate. The handler counts a connection once SSL_accept succeeds, reads once and sends a
 * fixed answer.
 */
#include "support/self_signed_tls_server.hpp"

#include <openssl/ssl.h>

#include <stdexcept>

#include "support/test_certificate.hpp"

namespace qivo::testing {

struct SelfSignedTlsServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() {
        if (ctx) SSL_CTX_free(ctx);
    }
};

SelfSignedTlsServer::SelfSignedTlsServer() : tls_(std::make_unique<Tls>()) {
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx) throw std::runtime_error("SSL_CTX_new");
    make_test_certificate().use_in(tls_->ctx);
    server_ = std::make_unique<LoopbackServer>([this](int fd) {
        SSL* ssl = SSL_new(tls_->ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            ++handshakes_;
            char buf[4096];
            (void)SSL_read(ssl, buf, sizeof buf);
            static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\ntls ok";
            // The length leaves out the string's terminating zero.
            SSL_write(ssl, answer, sizeof answer - 1);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    });
}

// The handler reaches tls_ and handshakes_ through `this`, so the server goes before them.
SelfSignedTlsServer::~SelfSignedTlsServer() { server_.reset(); }

}  // namespace qivo::testing
