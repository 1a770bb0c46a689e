#pragma once
// A minimal blocking HTTP/1.1 client for tests, 127.0.0.1 only.
#include <cstdint>
#include <optional>
#include <string>

namespace qivo::testing {

struct HttpReply {
    unsigned status = 0;
    std::string body;
};

// Sends one request with "Connection: close"; nothing when the connection
// fails.
std::optional<HttpReply> http_request(std::uint16_t port, const std::string& method, const std::string& target,
                                      const std::string& body = {}, const std::string& content_type = "application/json");

// A free loopback port (bound and released): unused_loopback_port().
std::uint16_t free_port();

}  // namespace qivo::testing
