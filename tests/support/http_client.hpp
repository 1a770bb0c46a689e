#pragma once
// A minimal blocking HTTP/1.1 client for tests, 127.0.0.1 only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>

namespace qivo::testing {

struct HttpReply {
    unsigned status = 0;
    std::string body;
    // Header names in lower case; a repeated header keeps its last value.
    std::map<std::string, std::string> headers;

    std::string header(const std::string& lower_name) const {
        auto it = headers.find(lower_name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Sends one request with "Connection: close"; nothing when the connection
// fails.
std::optional<HttpReply> http_request(std::uint16_t port, const std::string& method, const std::string& target,
                                      const std::string& body = {}, const std::string& content_type = "application/json");

// Asks GET `target` every 20 ms on each port `ports` gives (asked again each
// time) until one answers with status 200, for up to `timeout`; that port.
std::optional<std::uint16_t> wait_for_ok(const std::function<std::set<std::uint16_t>()>& ports,
                                         const std::string& target, std::chrono::milliseconds timeout);

// The answer to a WebSocket upgrade request for `target` sent by hand (its
// head only when the route upgrades); nothing when the connection fails.
std::optional<HttpReply> ws_upgrade_reply(std::uint16_t port, const std::string& target);

// One connection to 127.0.0.1 spoken by hand, for requests that an ordinary
// client would not send (malformed, slow, never finished).
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Sends all the bytes; false when the connection fails first.
    bool send(std::string_view bytes);
    // The next answer (its head and a body of Content-Length bytes), or
    // nothing when the connection ends or `timeout` passes first.
    std::optional<HttpReply> read_reply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Whether the peer ends the connection within `timeout` without sending
    // anything more.
    bool closed_without_answer(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    // Reads what arrives before `deadline` into pending_; false on the end of
    // the connection or the time.
    bool fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string pending_;
};

// A free loopback port (bound and released): unused_loopback_port().
std::uint16_t free_port();

}  // namespace qivo::testing
