/*
 * Splits a WebSocket address into its parts, opens it over TCP or TLS by its scheme, and forwards
 * the calls on the open connection to the stream implementation it owns. ws_connect parses before
 * anything else, so a refused address or a stop already requested opens no socket. The three send
 * calls share Impl::write and differ only in the frame kind.
 */
#include "streaming/clients/ws_connect.hpp"

#include "app/app.hpp"
#include "streaming/clients/ws_stream.hpp"

namespace qivo::streaming::chat {

WsOptions ws_options(app::App& app) {
    if (auto registered = app.states().get<WsOptions>()) return *registered;
    return {};
}

// --- the URL ---------------------------------------------------------------

namespace {

// "[+]digits", at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Tested after every digit, so the value stays at 655359 or below and cannot wrap, however
        // long the text is.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<WsUrl> parse_ws_url(std::string_view url) {
    // A space or control character would end up in the upgrade request (a
    // CR/LF would add lines to it).
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;

    WsUrl out;
    std::string_view rest;
    if (url.starts_with("wss://")) {
        out.tls = true;
        out.port = 443;
        rest = url.substr(6);
    } else if (url.starts_with("ws://")) {
        out.port = 80;
        rest = url.substr(5);
    } else {
        return std::nullopt;
    }
    std::size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    std::string_view target = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        auto port = parse_port(authority.substr(colon + 1));
        if (!port) return std::nullopt;
        out.port = *port;
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) return std::nullopt;
    out.host = std::string(authority);
    if (target.empty() || target.front() == '?') out.target = "/";
    out.target += target;
    return out;
}

std::string host_header(const WsUrl& url) {
    // The default depends on the scheme: wss on 443 gives "host", but wss on 80 gives "host:80".
    if (url.port == (url.tls ? 443 : 80)) return url.host;
    return url.host + ":" + std::to_string(url.port);
}


// --- the connection --------------------------------------------------------

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it. A moved-from connection holds no Impl, so its calls must not be used.
WsConnection::~WsConnection() = default;
WsConnection::WsConnection(WsConnection&&) noexcept = default;
WsConnection& WsConnection::operator=(WsConnection&&) noexcept = default;

WsEvent WsConnection::read() { return impl_->read(); }
Status WsConnection::send_text(std::string_view text) { return impl_->write(Impl::Frame::Text, text); }
Status WsConnection::send_binary(std::string_view bytes) { return impl_->write(Impl::Frame::Binary, bytes); }
Status WsConnection::send_ping(std::string_view payload) {
    // Refused before anything is written, so unlike a failed write this leaves the connection
    // usable.
    if (payload.size() > websocket::ping_data{}.max_size()) return fail("a ping payload holds at most 125 bytes");
    return impl_->write(Impl::Frame::Ping, payload);
}
void WsConnection::close() { impl_->close(); }

std::optional<WsConnection> ws_connect(std::string_view url_text, WsOptions options) {
    auto url = parse_ws_url(url_text);
    if (!url || options.stop.stop_requested()) return std::nullopt;
    if (!url->tls) return open_plain(*url, std::move(options));
    return open_tls(*url, std::move(options));
}

}  // namespace qivo::streaming::chat
