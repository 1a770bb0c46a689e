#pragma once
// The inside of a WebSocket connection, shared by the connector's own files
// only (it pulls in Beast). The operations of each stream kind are compiled
// in files of their own: ws_connect.cpp (the URL, the connection's calls),
// ws_plain.cpp, ws_plain_upgrade.cpp and ws_plain_io.cpp (over TCP),
// ws_tls.cpp, ws_tls_upgrade.cpp, ws_tls_read.cpp, ws_tls_write.cpp and
// ws_tls_close.cpp (over TLS).
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/proxy_socket.hpp"
#include "streaming/clients/ws_connect.hpp"

namespace qivo::streaming::chat {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;
using SteadyTime = std::chrono::steady_clock::time_point;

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

// The completion of one handshake step: the step's outcome, kept by the
// caller of handshake_step.
struct StepDone {
    std::optional<error_code>* result;
    void operator()(error_code ec) const { *result = ec; }
};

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

    // Defined in ws_stream_io.hpp and compiled, for each stream kind, in
    // files of their own.
    void start_read() override;
    void start_write(Frame frame) override;
    void start_close() override;
    // The WebSocket handshake (the upgrade request for `target` on `host`).
    void start_upgrade(const std::string& host, const std::string& target, StepDone done);

    void close_socket() override {
        error_code ec;
        beast::get_lowest_layer(*ws).close(ec);
    }

    // Runs one asynchronous handshake step under the deadline; on failure
    // the socket is closed. `start` begins the step with the handler it
    // completes (a StepDone).
    template <class Start>
    bool handshake_step(SteadyTime deadline, Start start) {
        std::optional<error_code> result;
        start(StepDone{&result});
        if (run_until([&result] { return result.has_value(); }, deadline) == RunEnd::Ready && !*result) return true;
        finished = true;
        shut();  // runs the step's handler before `result` goes away
        return false;
    }
};

// The Host header: the host, with the port when it is not the default.
std::string host_header(const WsUrl& url);

// Connects along the user's proxy route, lets `secure` attach the stream
// to the socket (and run what comes before the WebSocket handshake), then
// runs the WebSocket handshake, all under one handshake deadline. None on
// any failure, with the socket closed.
template <class ImplT, class Secure>
std::optional<WsConnection> open_stream(const WsUrl& url, WsOptions options, Secure secure) {
    auto impl = std::make_unique<ImplT>(std::move(options));
    auto socket = app::proxy_connect(impl->io.get_executor(), url.host, url.port, impl->options.connect_timeout);
    if (!socket) return std::nullopt;

    const SteadyTime deadline = WsConnection::Impl::deadline_in(impl->options.handshake_timeout);
    if (!secure(*impl, std::move(*socket), deadline)) return std::nullopt;
    const std::string host = host_header(url);
    bool ok = impl->handshake_step(deadline, [&](StepDone done) { impl->start_upgrade(host, url.target, done); });
    if (!ok) return std::nullopt;
    return WsConnection(std::move(impl));
}

// A connection over plain TCP (ws_plain.cpp).
std::optional<WsConnection> open_plain(const WsUrl& url, WsOptions options);
// A connection over TLS (ws_tls.cpp): the system's trust store (or the
// test's CA file), SNI and the peer's certificate checked against the host.
std::optional<WsConnection> open_tls(const WsUrl& url, WsOptions options);

}  // namespace qivo::streaming::chat
