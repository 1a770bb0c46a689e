#include "streaming/chat/ws_connect.hpp"

#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <deque>
#include <type_traits>

#include "app/app.hpp"
#include "app/proxy_tunnel.hpp"

namespace qivo::streaming::chat {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;
using SteadyTime = std::chrono::steady_clock::time_point;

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

// --- the connection --------------------------------------------------------

// What every stream kind shares: the context, the queue of what was read
// and the loop that runs the context until an operation is done.
struct WsConnection::Impl {
    enum class Frame { Text, Binary, Ping };
    enum class RunEnd { Ready, Deadline, Stopped };

    // Declared first, so destroyed after the stream of the derived kinds.
    net::io_context io{1};
    WsOptions options;
    beast::flat_buffer buffer;
    std::deque<WsEvent> events;
    bool read_pending = false;
    bool finished = false;  // after Close, Failed or Stopped
    std::optional<error_code> write_result;
    std::string write_data;  // kept alive until its write completes

    explicit Impl(WsOptions o) : options(std::move(o)) {}
    virtual ~Impl() = default;

    virtual void start_read() = 0;
    virtual void start_write(Frame frame) = 0;
    virtual void start_close() = 0;
    virtual void close_socket() = 0;

    static SteadyTime deadline_in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

    // Runs handlers until `ready()`, the deadline or a stop.
    template <class Ready>
    RunEnd run_until(Ready ready, SteadyTime deadline) {
        std::stop_callback on_stop(options.stop, [this] { io.stop(); });
        for (;;) {
            if (ready()) return RunEnd::Ready;
            if (options.stop.stop_requested()) return RunEnd::Stopped;
            if (io.stopped()) io.restart();
            if (io.run_one_until(deadline) == 0) {
                if (ready()) return RunEnd::Ready;
                if (options.stop.stop_requested()) return RunEnd::Stopped;
                // The deadline passed, or nothing is left to run.
                if (std::chrono::steady_clock::now() >= deadline || io.stopped()) return RunEnd::Deadline;
            }
        }
    }

    // Closes the socket and lets the aborted operations finish, so no
    // handler outlives what it refers to.
    void shut() {
        close_socket();
        io.restart();
        io.run_for(std::chrono::milliseconds(250));
    }

    void push(WsEvent e) {
        // Control frames only arrive while a read is pending; a flood of them
        // during a long write must not grow the queue without bound.
        constexpr std::size_t kMaxQueued = 256;
        if (events.size() >= kMaxQueued) events.pop_front();
        events.push_back(std::move(e));
    }

    void on_control(websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::ping) push({WsEventKind::Ping, std::string(payload), std::nullopt});
        if (kind == websocket::frame_type::pong) push({WsEventKind::Pong, std::string(payload), std::nullopt});
        // A close frame completes the pending read with `closed`.
    }

    void on_read(error_code ec, bool binary, const websocket::close_reason& reason) {
        read_pending = false;
        if (!ec) {
            WsEvent e{binary ? WsEventKind::Binary : WsEventKind::Text, beast::buffers_to_string(buffer.data()),
                      std::nullopt};
            buffer.consume(buffer.size());
            push(std::move(e));
        } else if (ec == websocket::error::closed) {
            std::optional<std::uint16_t> code;
            if (reason.code != websocket::close_code::none) code = static_cast<std::uint16_t>(reason.code);
            push({WsEventKind::Close, std::string(reason.reason.data(), reason.reason.size()), code});
        } else {
            push({WsEventKind::Failed, ec.message(), std::nullopt});
        }
    }

    WsEvent read() {
        if (events.empty() && finished) return {WsEventKind::Failed, "the connection is closed", std::nullopt};
        if (events.empty()) {
            if (!read_pending) {
                read_pending = true;
                start_read();
            }
            switch (run_until([this] { return !events.empty(); }, deadline_in(options.read_timeout))) {
            case RunEnd::Ready:
                break;
            case RunEnd::Deadline:
                return {WsEventKind::TimedOut, {}, std::nullopt};
            case RunEnd::Stopped:
                finished = true;
                shut();
                events.clear();
                return {WsEventKind::Stopped, {}, std::nullopt};
            }
        }
        WsEvent e = std::move(events.front());
        events.pop_front();
        if (e.kind == WsEventKind::Close || e.kind == WsEventKind::Failed) {
            finished = true;
            events.clear();
        }
        return e;
    }

    Status write(Frame frame, std::string_view data) {
        if (finished) return fail("the connection is closed");
        write_data.assign(data);
        write_result.reset();
        start_write(frame);
        RunEnd end = run_until([this] { return write_result.has_value(); }, deadline_in(options.write_timeout));
        if (end != RunEnd::Ready) {
            finished = true;
            shut();
            return fail(end == RunEnd::Stopped ? "stopped" : "the write timed out");
        }
        if (*write_result) {
            finished = true;
            return fail(write_result->message());
        }
        return {};
    }

    void close() {
        if (finished) return;
        finished = true;
        write_result.reset();
        start_close();
        (void)run_until([this] { return write_result.has_value(); }, deadline_in(options.write_timeout));
        shut();
    }
};

namespace {

template <class NextLayer>
struct StreamImpl final : WsConnection::Impl {
    // The TLS context (wss only) is declared before the stream that refers
    // to it; the stream is made once the socket is connected.
    std::optional<net::ssl::context> tls;
    std::optional<websocket::stream<NextLayer>> ws;

    using Impl::Impl;
    ~StreamImpl() override {
        if (ws) shut();
    }

    template <class... Args>
    void attach(Args&&... args) {
        ws.emplace(std::forward<Args>(args)...);
        ws->control_callback(
            [this](websocket::frame_type kind, beast::string_view payload) { on_control(kind, payload); });
        // The upgrade request carries only what the protocol needs.
        ws->set_option(websocket::stream_base::decorator(
            [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
    }

    void start_read() override {
        ws->async_read(buffer, [this](error_code ec, std::size_t) { on_read(ec, ws->got_binary(), ws->reason()); });
    }

    void start_write(Frame frame) override {
        auto done = [this](error_code ec, std::size_t = 0) { write_result = ec; };
        if (frame == Frame::Ping) {
            ws->async_ping(websocket::ping_data(write_data), done);
            return;
        }
        ws->binary(frame == Frame::Binary);
        ws->async_write(net::buffer(write_data), done);
    }

    void start_close() override {
        ws->async_close(websocket::close_reason{}, [this](error_code ec) { write_result = ec; });
    }

    void close_socket() override {
        error_code ec;
        beast::get_lowest_layer(*ws).close(ec);
    }

    // Runs one asynchronous handshake step under the deadline; on failure
    // the socket is closed.
    template <class Start>
    bool handshake_step(SteadyTime deadline, Start start) {
        std::optional<error_code> result;
        start([&result](error_code ec) { result = ec; });
        if (run_until([&result] { return result.has_value(); }, deadline) == RunEnd::Ready && !*result) return true;
        finished = true;
        shut();  // runs the step's handler before `result` goes away
        return false;
    }
};

using PlainImpl = StreamImpl<net::ip::tcp::socket>;
using TlsImpl = StreamImpl<beast::ssl_stream<net::ip::tcp::socket>>;

// The TLS context of one connection: the system's trust store (or the
// test's CA file) and peer verification.
std::optional<net::ssl::context> client_tls_context(const WsOptions& options) {
    net::ssl::context ctx(net::ssl::context::tls_client);
    error_code ec;
    if (options.ca_file.empty())
        ctx.set_default_verify_paths(ec);
    else
        ctx.load_verify_file(options.ca_file, ec);
    if (ec) return std::nullopt;
    ctx.set_verify_mode(net::ssl::verify_peer, ec);
    if (ec) return std::nullopt;
    return ctx;
}

// SNI for a host name (never for an IP literal) and the name or address the
// certificate must carry.
bool configure_peer_check(SSL* ssl, const std::string& host) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    error_code ec;
    (void)net::ip::make_address(host, ec);
    if (!ec) return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    if (SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str())) != 1)
        return false;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

// The Host header: the host, with the port when it is not the default.
std::string host_header(const WsUrl& url) {
    if (url.port == (url.tls ? 443 : 80)) return url.host;
    return url.host + ":" + std::to_string(url.port);
}

template <class ImplT>
std::optional<WsConnection> open(const WsUrl& url, WsOptions options, std::optional<net::ssl::context> tls) {
    auto impl = std::make_unique<ImplT>(std::move(options));
    auto socket = app::proxy_connect(impl->io.get_executor(), url.host, url.port, impl->options.connect_timeout);
    if (!socket) return std::nullopt;

    const SteadyTime deadline = WsConnection::Impl::deadline_in(impl->options.handshake_timeout);
    if constexpr (std::is_same_v<ImplT, TlsImpl>) {
        impl->tls = std::move(tls);
        impl->attach(std::move(*socket), *impl->tls);
        if (!configure_peer_check(impl->ws->next_layer().native_handle(), url.host)) {
            impl->shut();
            return std::nullopt;
        }
        bool ok = impl->handshake_step(deadline, [&](auto done) {
            impl->ws->next_layer().async_handshake(net::ssl::stream_base::client, std::move(done));
        });
        if (!ok) return std::nullopt;
    } else {
        impl->attach(std::move(*socket));
    }
    const std::string host = host_header(url);
    bool ok = impl->handshake_step(deadline, [&](auto done) { impl->ws->async_handshake(host, url.target, std::move(done)); });
    if (!ok) return std::nullopt;
    return WsConnection(std::move(impl));
}

}  // namespace

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsConnection::~WsConnection() = default;
WsConnection::WsConnection(WsConnection&&) noexcept = default;
WsConnection& WsConnection::operator=(WsConnection&&) noexcept = default;

WsEvent WsConnection::read() { return impl_->read(); }
Status WsConnection::send_text(std::string_view text) { return impl_->write(Impl::Frame::Text, text); }
Status WsConnection::send_binary(std::string_view bytes) { return impl_->write(Impl::Frame::Binary, bytes); }
Status WsConnection::send_ping(std::string_view payload) {
    if (payload.size() > websocket::ping_data{}.max_size()) return fail("a ping payload holds at most 125 bytes");
    return impl_->write(Impl::Frame::Ping, payload);
}
void WsConnection::close() { impl_->close(); }

std::optional<WsConnection> ws_connect(std::string_view url_text, WsOptions options) {
    auto url = parse_ws_url(url_text);
    if (!url || options.stop.stop_requested()) return std::nullopt;
    if (!url->tls) return open<PlainImpl>(*url, std::move(options), std::nullopt);
    auto tls = client_tls_context(options);
    if (!tls) return std::nullopt;
    return open<TlsImpl>(*url, std::move(options), std::move(tls));
}

}  // namespace qivo::streaming::chat
