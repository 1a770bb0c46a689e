#include "streaming/obs/obs_ws_client.hpp"

#include <charconv>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/base64.hpp"
#include "core/digest.hpp"
#include "core/json_parse.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;

namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";

ObsWsError error_of(ObsWsErrorKind kind, std::string detail = {}) { return ObsWsError{kind, std::move(detail)}; }

// The major number of a version text: its first "."-piece read as an
// unsigned 32-bit decimal number that may begin with one "+".
std::optional<std::uint32_t> major_version(std::string_view version) {
    std::string_view piece = version.substr(0, version.find('.'));
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

std::string_view digest_bytes(const Sha256Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

std::optional<chat::WsConnection> open_socket(const ObsWsContext& context, std::string_view host,
                                              std::uint16_t port) {
    return chat::ws_connect(fmt::format("ws://{}:{}", host, port), context.options);
}

}  // namespace

std::string obs_ws_error_message(const ObsWsError& error) {
    switch (error.kind) {
    case ObsWsErrorKind::Unreachable:
        return "OBS isn't running, or its WebSocket Server isn't enabled (OBS \u2192 Tools \u2192 WebSocket Server "
               "Settings \u2192 Enable). If you just enabled it, restart OBS.";
    case ObsWsErrorKind::AuthFailed:
        return "Couldn't authenticate. Check the password in OBS \u2192 Tools \u2192 WebSocket Server Settings "
               "(leave it blank here if none is set).";
    case ObsWsErrorKind::Timeout:
        return "OBS didn't respond in time. Make sure it's open and fully loaded.";
    case ObsWsErrorKind::TooOld:
        return fmt::format(
            "OBS WebSocket {} is too old \u2014 obs-websocket v5 (OBS Studio 28 or later) is required. Please update "
            "OBS.",
            error.detail);
    case ObsWsErrorKind::Rejected:
        return fmt::format("OBS rejected the request ({}).", error.detail);
    }
    return {};
}

ObsWsContext obs_ws_context(app::App& app) { return ObsWsContext{&app.clock(), chat::ws_options(app)}; }

ObsWsSession::ObsWsSession(chat::WsConnection socket, std::string version, Clock& clock, Clock::Instant deadline)
    : socket_(std::move(socket)), version_(std::move(version)), clock_(&clock), deadline_(deadline) {}

ObsWsSession::~ObsWsSession() { close(); }

ObsWsSession::ObsWsSession(ObsWsSession&& other) noexcept
    : socket_(std::move(other.socket_)),
      version_(std::move(other.version_)),
      clock_(other.clock_),
      deadline_(other.deadline_) {
    other.socket_.reset();
}

void ObsWsSession::close() {
    if (!socket_) return;
    socket_->close();
    socket_.reset();
}

void ObsWsSession::drop() { socket_.reset(); }

std::string obs_ws_auth_response(std::string_view password, std::string_view salt, std::string_view challenge) {
    std::string salted(password);
    salted += salt;
    std::string secret = base64_encode(digest_bytes(sha256(salted)));
    wipe(salted);
    std::string answer = secret;
    answer += challenge;
    wipe(secret);
    std::string out = base64_encode(digest_bytes(sha256(answer)));
    wipe(answer);
    return out;
}

ObsWsResult<void> obs_ws_send(ObsWsSession& session, const json& value) {
    if (!session.socket().send_text(value.dump())) return std::unexpected(error_of(ObsWsErrorKind::Timeout));
    return {};
}

ObsWsResult<json> obs_ws_read(ObsWsSession& session) {
    for (;;) {
        if (session.clock().now() >= session.deadline()) return std::unexpected(error_of(ObsWsErrorKind::Timeout));
        chat::WsEvent event = session.socket().read();
        switch (event.kind) {
        case chat::WsEventKind::Text:
            if (auto value = parse_json(event.data)) return std::move(*value);
            break;
        case chat::WsEventKind::Close:
            return std::unexpected(error_of(ObsWsErrorKind::AuthFailed));
        case chat::WsEventKind::Ping:  // the connection has answered it
        case chat::WsEventKind::Pong:
        case chat::WsEventKind::Binary:
        case chat::WsEventKind::TimedOut:
            break;
        case chat::WsEventKind::Failed:
        case chat::WsEventKind::Stopped:
            return std::unexpected(error_of(ObsWsErrorKind::Timeout));
        }
    }
}

ObsWsResult<ObsWsSession> obs_ws_connect(const ObsWsContext& context, std::string_view host, std::uint16_t port,
                                         const std::optional<std::string>& password, bool fallback,
                                         std::chrono::seconds budget) {
    auto socket = open_socket(context, host, port);
    if (!socket && fallback && host != kLoopbackHost && host != "localhost")
        socket = open_socket(context, kLoopbackHost, port);
    if (!socket) return std::unexpected(error_of(ObsWsErrorKind::Unreachable));

    Clock& clock = *context.clock;
    ObsWsSession session(std::move(*socket), {}, clock, clock.now() + budget);

    auto hello = obs_ws_read(session);
    if (!hello) return std::unexpected(hello.error());
    if (answer_integer(*hello, "op") != 0) return std::unexpected(error_of(ObsWsErrorKind::Timeout));
    const json* d = answer_object(*hello, "d");
    std::string version = d ? answer_text(*d, "obsWebSocketVersion").value_or("") : "";
    const auto major = major_version(version);
    if (!major || *major < 5) return std::unexpected(error_of(ObsWsErrorKind::TooOld, version));

    json identify = {{"rpcVersion", 1}, {"eventSubscriptions", 0}};
    if (const json* auth = d ? answer_object(*d, "authentication") : nullptr) {
        identify["authentication"] =
            obs_ws_auth_response(password.value_or(""), answer_text(*auth, "salt").value_or(""),
                                 answer_text(*auth, "challenge").value_or(""));
    }
    auto sent = obs_ws_send(session, json{{"op", 1}, {"d", std::move(identify)}});
    if (!sent) return std::unexpected(sent.error());

    auto identified = obs_ws_read(session);
    if (!identified) return std::unexpected(identified.error());
    if (answer_integer(*identified, "op") != 2) return std::unexpected(error_of(ObsWsErrorKind::AuthFailed));
    session.version_ = std::move(version);
    return session;
}

ObsWsResult<json> obs_ws_request(ObsWsSession& session, std::string_view request_type, std::string_view request_id,
                                 const json& request_data) {
    json d = {{"requestType", request_type}, {"requestId", request_id}};
    if (!request_data.is_null()) d["requestData"] = request_data;
    auto sent = obs_ws_send(session, json{{"op", 6}, {"d", std::move(d)}});
    if (!sent) return std::unexpected(sent.error());
    for (;;) {
        auto message = obs_ws_read(session);
        if (!message) return std::unexpected(message.error());
        if (answer_integer(*message, "op") != 7) continue;
        const json* answer = answer_object(*message, "d");
        if (!answer || answer_text(*answer, "requestId") != request_id) continue;
        const json* status = answer_object(*answer, "requestStatus");
        if (status && answer_bool(*status, "result") == true) {
            auto data = answer->find("responseData");
            return data == answer->end() ? json() : *data;
        }
        const std::uint64_t code = status ? answer_unsigned(*status, "code").value_or(0) : 0;
        const std::string comment = status ? answer_text(*status, "comment").value_or("") : "";
        return std::unexpected(error_of(ObsWsErrorKind::Rejected, fmt::format("code {}: {}", code, comment)));
    }
}

}  // namespace qivo::streaming::obs
