#pragma once
// The one WebSocket client of the program (chat events, the Kick relays,
// OBS, the stream hub): `ws_connect` turns a "ws://" or "wss://" URL into a
// blocking `WsConnection` that honours the user's proxy settings.
//
// Each connection owns its own I/O context and keeps one read pending across
// calls of `read()`, so an idle tick (a read that times out) never cancels a
// message that is half received. TLS uses the system's trust store, sends
// the host name as SNI and checks the certificate against the host (or IP
// address) of the URL. The socket is closed on every failure and when the
// connection goes away.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::chat {

struct WsOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    // A read that waits longer returns `TimedOut`: the callers' idle tick.
    std::chrono::milliseconds read_timeout{5'000};
    std::chrono::milliseconds write_timeout{10'000};
    // One deadline over the TLS and WebSocket handshakes.
    std::chrono::milliseconds handshake_timeout{20'000};
    // Ends a pending handshake or read at once.
    std::stop_token stop;
    // A PEM file of trusted certificates used instead of the system's trust
    // store. For tests only.
    std::string ca_file;
};

// The options the connection loops use: those a test registered in the
// state registry (a `WsOptions`), else the defaults.
WsOptions ws_options(app::App& app);

enum class WsEventKind {
    Text,
    Binary,
    Ping,
    Pong,
    Close,     // the peer's close frame (already answered)
    TimedOut,  // nothing within the read time-out; the read stays pending
    Failed,    // the peer went away without a close, or another error
    Stopped,   // the stop token was requested
};

struct WsEvent {
    WsEventKind kind = WsEventKind::Failed;
    // The message, the ping or pong payload, the close reason, or for
    // `Failed` a short description.
    std::string data;
    // For `Close`: the peer's status code, none when it sent none.
    std::optional<std::uint16_t> close_code;
};

class WsConnection {
public:
    struct Impl;
    explicit WsConnection(std::unique_ptr<Impl> impl);
    ~WsConnection();
    WsConnection(WsConnection&&) noexcept;
    WsConnection& operator=(WsConnection&&) noexcept;

    // The next frame or outcome. Pings are answered by the connection and
    // still reported. After `Close`, `Failed` or `Stopped` the connection is
    // done: later reads give `Failed`.
    WsEvent read();

    // Each waits at most the write time-out; a failure leaves the
    // connection unusable.
    Status send_text(std::string_view text);
    Status send_binary(std::string_view bytes);
    Status send_ping(std::string_view payload = {});
    // Sends a close frame without a status code; errors are ignored.
    void close();

private:
    std::unique_ptr<Impl> impl_;
};

// The URL as the connector reads it; none for any URL it refuses.
struct WsUrl {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;
    std::string target;  // path and query, "/" at least
};
std::optional<WsUrl> parse_ws_url(std::string_view url);

// Connects, runs the TLS and WebSocket handshakes and returns the open
// connection; none on any failure, with the socket closed.
std::optional<WsConnection> ws_connect(std::string_view url, WsOptions options = {});

}  // namespace qivo::streaming::chat
