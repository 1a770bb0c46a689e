#pragma once
// WebSocket servers on 127.0.0.1 for tests of the program's WebSocket
// clients.
//
// `WsPeer` is a scripted Beast server, plain or TLS (a fresh self-signed
// certificate for 127.0.0.1, written to a CA file the client can trust). It
// records every upgrade request and every frame it reads, can hold or refuse
// the handshake, and runs a script per connection: echo by default, or what
// the test writes with a `WsPeerSession` (send, ping, close with a code, drop
// the TCP connection).
//
// `PythonWsPeer` is an independent peer: Debian's python3-websockets run by
// /usr/bin/python3 (tests/support/ws_python_peer.py). It echoes messages and
// obeys a few text commands: "cmd:close:<code>", "cmd:ping:<payload>",
// "cmd:pongs", "cmd:drop", "cmd:fragments" (see the script); each connection's end is reported with the
// close code the peer received.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qivo::testing {

struct WsPeerFrame {
    enum class Kind { Text, Binary, Ping, Pong, Close };
    Kind kind = Kind::Text;
    std::string data;  // message, control payload or close reason
    std::optional<std::uint16_t> close_code;

    bool operator==(const WsPeerFrame&) const = default;
};

enum class WsHandshake {
    Accept,
    Hold,    // reads the upgrade request and never answers
    Refuse,  // answers 403
};

struct WsPeerOptions {
    bool tls = false;
    WsHandshake handshake = WsHandshake::Accept;
};

class WsPeer;

// One accepted WebSocket connection, driven by the peer's script on the
// connection's own thread. Every call blocks; none throws.
class WsPeerSession {
public:
    struct Impl;
    explicit WsPeerSession(Impl& impl) : impl_(impl) {}

    const SeenRequest& request() const;
    // The next message or close frame from the client (pings and pongs are
    // answered and recorded in the peer's frames); none when the connection
    // ended without a close.
    std::optional<WsPeerFrame> read();
    bool send_text(std::string_view text);
    bool send_binary(std::string_view bytes);
    // One text message sent as several frames.
    bool send_fragments(const std::vector<std::string>& parts);
    bool send_ping(std::string_view payload);
    // Sends a close frame with the code and waits for the client's answer.
    void close(std::uint16_t code, std::string_view reason = {});
    // Ends the TCP connection without a close frame.
    void drop();
    // Blocks until the client goes away or the peer is destroyed.
    void hold();
    // Every frame the peer has read so far, on all connections.
    std::vector<WsPeerFrame> frames() const;

private:
    Impl& impl_;
};

class WsPeer {
public:
    using Script = std::function<void(WsPeerSession&)>;
    using Options = WsPeerOptions;

    // Echoes text and binary messages until the client closes.
    static void echo(WsPeerSession& session);

    explicit WsPeer(Script script = echo, Options options = {});
    ~WsPeer();
    WsPeer(const WsPeer&) = delete;
    WsPeer& operator=(const WsPeer&) = delete;

    std::uint16_t port() const;
    // "ws://127.0.0.1:<port><path>" (wss with TLS).
    std::string url(std::string_view path = "/") const;
    // The PEM certificate to trust (TLS only).
    std::string ca_file() const;

    std::size_t accepted() const;    // TCP connections
    // Connections whose handling has ended (the client went away, the
    // script returned, or the handshake was refused).
    std::size_t ended() const;
    bool wait_for_ended(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds{10}) const;
    std::size_t handshakes() const;  // upgrades answered with 101
    std::vector<SeenRequest> requests() const;
    std::vector<WsPeerFrame> frames() const;
    // Waits until `frames()` holds at least n frames.
    bool wait_for_frames(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds{10}) const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<LoopbackServer> server_;
};

// The port a peer script announced with its "listening <port>" line on
// standard output; 0 when none came within 15 s.
std::uint16_t listening_port(ChildProcess& process);

class PythonWsPeer {
public:
    explicit PythonWsPeer(bool tls);
    ~PythonWsPeer();

    // False when the interpreter or its websockets module could not start.
    bool ready() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/") const;
    std::string ca_file() const;
    // Waits for the next connection end the peer reports and gives the close
    // code it received ("1005" for a close frame without a code, "1006" for
    // none).
    std::optional<std::string> next_close_code(std::chrono::milliseconds timeout = std::chrono::seconds{10});
    std::string log() const;

private:
    bool tls_ = false;
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::size_t closes_seen_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace qivo::testing
