#pragma once
// A TLS server on 127.0.0.1 with a freshly made self-signed certificate for
// "127.0.0.1": any client that verifies certificates must refuse it. It
// answers one HTTP request per connection with 200 "tls ok".
#include <atomic>
#include <cstdint>
#include <memory>

#include "support/loopback_server.hpp"

namespace qivo::testing {

class SelfSignedTlsServer {
public:
    SelfSignedTlsServer();
    ~SelfSignedTlsServer();

    std::uint16_t port() const { return server_->port(); }
    // Handshakes that completed (a verifying client never completes one).
    std::size_t handshakes() const { return handshakes_.load(); }

private:
    struct Tls;
    std::unique_ptr<Tls> tls_;
    std::atomic<std::size_t> handshakes_{0};
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace qivo::testing
