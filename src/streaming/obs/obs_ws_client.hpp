#pragma once
// A small blocking client of OBS's obs-websocket 5 server. An operation opens
// its own connection (`obs_ws_connect`), sends its requests one at a time on
// the calling thread (`obs_ws_request`) and closes the connection before it
// returns; nothing stays open between operations. Every failure is one of
// five kinds with a fixed user text (`obs_ws_error_message`).
//
// The connection's time budget runs on the caller's `Clock` and is tested
// before each read; a read waits at most the connector's read time-out, so an
// operation can overrun its budget by that long.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.hpp"
#include "streaming/clients/ws_connect.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::obs {

enum class ObsWsErrorKind { Unreachable, AuthFailed, Timeout, TooOld, Rejected };

struct ObsWsError {
    ObsWsErrorKind kind = ObsWsErrorKind::Timeout;
    // `TooOld`: the server's version text; `Rejected`: "code {}: {}".
    std::string detail;

    bool operator==(const ObsWsError&) const = default;
};

template <class T>
using ObsWsResult = std::expected<T, ObsWsError>;

// The user text of an error.
std::string obs_ws_error_message(const ObsWsError& error);

// What every connection needs of its surroundings: the clock its deadline
// runs on and the connector's options.
struct ObsWsContext {
    Clock* clock = &Clock::system();
    chat::WsOptions options;
};
// The program's clock and the connector's options of `app`.
ObsWsContext obs_ws_context(app::App& app);

// One open, identified connection with its deadline. Closing sends a close
// frame without a status code (errors ignored); the destructor closes a
// connection that is still open, so an operation ends with one close frame
// whatever path it takes.
class ObsWsSession {
public:
    ObsWsSession(chat::WsConnection socket, std::string version, Clock& clock, Clock::Instant deadline);
    ~ObsWsSession();
    ObsWsSession(ObsWsSession&&) noexcept;
    ObsWsSession& operator=(ObsWsSession&&) = delete;
    ObsWsSession(const ObsWsSession&) = delete;

    // The server's obsWebSocketVersion.
    const std::string& version() const { return version_; }
    Clock& clock() const { return *clock_; }
    Clock::Instant deadline() const { return deadline_; }
    chat::WsConnection& socket() { return *socket_; }
    void close();
    // Ends the connection without the close handshake (an operation that
    // fails drops its connection).
    void drop();

private:
    friend ObsWsResult<ObsWsSession> obs_ws_connect(const ObsWsContext&, std::string_view, std::uint16_t,
                                                    const std::optional<std::string>&, bool, std::chrono::seconds);
    std::optional<chat::WsConnection> socket_;
    std::string version_;
    Clock* clock_;
    Clock::Instant deadline_;
};

// Opens "ws://{host}:{port}", and once more on 127.0.0.1 when that fails, the
// fallback is on and the host is neither "127.0.0.1" nor "localhost"; then
// reads the Hello, answers it with Identify (with the authentication text
// when the server asks for one) and waits for Identified. The budget counts
// from the moment the socket is open.
ObsWsResult<ObsWsSession> obs_ws_connect(const ObsWsContext& context, std::string_view host, std::uint16_t port,
                                         const std::optional<std::string>& password, bool fallback,
                                         std::chrono::seconds budget);

// The authentication text of obs-websocket 5 for a password, salt and
// challenge.
std::string obs_ws_auth_response(std::string_view password, std::string_view salt, std::string_view challenge);

// Sends the value as one text frame (compact JSON).
ObsWsResult<void> obs_ws_send(ObsWsSession& session, const nlohmann::json& value);
// The next JSON message before the deadline (pings, binary frames, pongs and
// text that is not JSON are dropped; a close frame is `AuthFailed`).
ObsWsResult<nlohmann::json> obs_ws_read(ObsWsSession& session);
// Sends one request and waits for its answer: "responseData" (null when
// absent) when it succeeded, else `Rejected`. `request_data` null sends none.
ObsWsResult<nlohmann::json> obs_ws_request(ObsWsSession& session, std::string_view request_type,
                                           std::string_view request_id, const nlohmann::json& request_data);

}  // namespace qivo::streaming::obs
