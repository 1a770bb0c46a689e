/*
 * Plays the server end of WebSocket connections for tests, in process with Beast or as a Python
 * child process. For the Beast peer, the loopback server hands a descriptor to serve(), which adds
 * TLS when asked; run_session() then records the upgrade request and holds, refuses or accepts it.
 * On acceptance the test's script drives the connection through a WsPeerSession, whose calls go to
 * an Impl that hides whether the stream is plain or TLS. Both sides meet in one Shared state,
 * which the test reads or waits on. The Python peer is followed through the lines it prints.
 */
#include "support/ws_peer.hpp"

#include <unistd.h>

#include <utility>
#include "support/build_paths.hpp"
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <thread>

#include "support/test_certificate.hpp"

namespace qivo::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// State common to the peer and its connections. `mu` guards requests, frames and ended, and
// handshakes is atomic. The script, options and tls are read without the lock, so they must be set
// before the server exists.
struct WsPeer::Shared {
    Script script;
    Options options;
    TempDir dir;
    // Empty for a plain peer; serve() and url() go by whether it holds a context.
    std::optional<net::ssl::context> tls;

    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::vector<SeenRequest> requests;
    std::vector<WsPeerFrame> frames;
    std::atomic<std::size_t> handshakes{0};
    std::size_t ended = 0;

    void record(WsPeerFrame frame) {
        {
            // The lock ends before notify_all(), so a woken waiter does not at once block on it
            // again.
            std::lock_guard lock(mu);
            frames.push_back(std::move(frame));
        }
        cv.notify_all();
    }
};

// Lets WsPeerSession stay free of templates: SessionImpl fills these in for a plain socket and for
// a TLS stream.
struct WsPeerSession::Impl {
    WsPeer::Shared& shared;
    SeenRequest request;

    explicit Impl(WsPeer::Shared& s) : shared(s) {}
    virtual ~Impl() = default;
    virtual std::optional<WsPeerFrame> read() = 0;
    virtual bool write(bool binary, std::string_view data, bool fin) = 0;
    virtual bool ping(std::string_view payload) = 0;
    virtual void close(std::uint16_t code, std::string_view reason) = 0;
    virtual void drop() = 0;
    virtual void hold() = 0;
};

namespace {

template <class Stream>
struct SessionImpl final : WsPeerSession::Impl {
    websocket::stream<Stream> ws;
    beast::flat_buffer buffer;

    SessionImpl(WsPeer::Shared& s, Stream&& stream) : Impl(s), ws(std::move(stream)) {
        // One frame per message, as servers commonly send them; fragments
        // only where the script asks for them.
        ws.auto_fragment(false);
        // Beast calls this from inside a read, so pings and pongs are recorded only while the
        // script is reading, and read() does not return them. Close frames are passed over here
        // because read() records them along with their code.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::ping)
                shared.record({WsPeerFrame::Kind::Ping, std::string(payload), std::nullopt});
            if (kind == websocket::frame_type::pong)
                shared.record({WsPeerFrame::Kind::Pong, std::string(payload), std::nullopt});
        });
    }

    // Blocks for a whole message, its fragments joined, or for the close. Other errors, such as a
    // connection cut without a close frame, give nullopt and record nothing.
    std::optional<WsPeerFrame> read() override {
        error_code ec;
        ws.read(buffer, ec);
        if (ec == websocket::error::closed) {
            const auto& reason = ws.reason();
            WsPeerFrame f{WsPeerFrame::Kind::Close, std::string(reason.reason.data(), reason.reason.size()), std::nullopt};
            // A close frame may carry no code; close_code then stays empty.
            if (reason.code != websocket::close_code::none) f.close_code = static_cast<std::uint16_t>(reason.code);
            shared.record(f);
            return f;
        }
        if (ec) return std::nullopt;
        WsPeerFrame f{ws.got_binary() ? WsPeerFrame::Kind::Binary : WsPeerFrame::Kind::Text,
                      beast::buffers_to_string(buffer.data()), std::nullopt};
        // ws.read() appends to the buffer, so without this the next message would begin with this
        // one's bytes.
        buffer.consume(buffer.size());
        shared.record(f);
        return f;
    }

    // Sends one frame. With `fin` false the message stays open and the next write continues it.
    bool write(bool binary, std::string_view data, bool fin) override {
        error_code ec;
        ws.binary(binary);
        ws.write_some(fin, net::buffer(data.data(), data.size()), ec);
        return !ec;
    }

    bool ping(std::string_view payload) override {
        error_code ec;
        // ping_data holds at most 125 bytes, the limit of a control frame, and a longer payload
        // throws.
        ws.ping(websocket::ping_data(payload.data(), payload.size()), ec);
        return !ec;
    }

    void close(std::uint16_t code, std::string_view reason) override {
        error_code ec;
        websocket::close_reason cr(code);
        // The reason has room for 123 bytes: a control frame's 125 less two for the code.
        cr.reason.assign(reason.data(), reason.size());
        // Blocks until the client answers with its own close frame or the connection fails.
        // Messages still on their way are discarded and do not reach frames.
        ws.close(cr, ec);
    }

    void drop() override {
        error_code ec;
        auto& socket = beast::get_lowest_layer(ws);
        // The socket works on a duplicate of the server's descriptor, so closing it alone need not
        // end the connection. The shutdown acts on the connection itself, and the client sees it
        // end without a close frame.
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    // Swallows raw bytes beneath WebSocket and TLS until the client goes away, so pings and close
    // frames get no answer meanwhile.
    void hold() override {
        error_code ec;
        char c;
        while (!ec) beast::get_lowest_layer(ws).read_some(net::buffer(&c, 1), ec);
    }
};

SeenRequest seen_request(const http::request<http::string_body>& req) {
    SeenRequest seen;
    seen.method = std::string(req.method_string());
    seen.target = std::string(req.target());
    for (const auto& field : req) seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    seen.body = req.body();
    return seen;
}

template <class Stream>
void run_session(WsPeer::Shared& shared, Stream&& stream) {
    error_code ec;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    // The request is read here rather than by the WebSocket stream, so that it can be recorded and
    // then held or refused before any answer goes out.
    http::read(stream, buffer, req, ec);
    if (ec) return;
    SeenRequest seen = seen_request(req);
    {
        std::lock_guard lock(shared.mu);
        shared.requests.push_back(seen);
    }
    switch (shared.options.handshake) {
    case WsHandshake::Hold: {
        char c;
        while (!ec) beast::get_lowest_layer(stream).read_some(net::buffer(&c, 1), ec);
        return;
    }
    case WsHandshake::Refuse: {
        http::response<http::string_body> res{http::status::forbidden, req.version()};
        res.body() = "forbidden";
        res.prepare_payload();
        http::write(stream, res, ec);
        return;
    }
    case WsHandshake::Accept:
        break;
    }
    // The stream moves into the session, so from here on it is reached only through `impl`.
    SessionImpl<std::decay_t<Stream>> impl(shared, std::move(stream));
    impl.ws.accept(req, ec);
    if (ec) return;
    ++shared.handshakes;
    WsPeerSession session(impl);
    // Set before the script starts, since the script may ask for the request at once.
    impl.request = std::move(seen);
    shared.script(session);
}

void serve(WsPeer::Shared& shared, int fd) {
    // Nothing runs this context: the calls on the socket are synchronous. It is declared first so
    // that it outlives the socket.
    net::io_context io{1};
    tcp::socket socket(io);
    error_code ec;
    // Asio closes the descriptor it is given, so it gets a duplicate and `fd` stays with the
    // caller.
    socket.assign(tcp::v4(), ::dup(fd), ec);
    if (ec) return;
    if (!shared.tls) {
        run_session(shared, std::move(socket));
        return;
    }
    beast::ssl_stream<tcp::socket> stream(std::move(socket), *shared.tls);
    stream.handshake(net::ssl::stream_base::server, ec);
    if (ec) return;
    run_session(shared, std::move(stream));
}

}  // namespace

// --- WsPeerSession ---------------------------------------------------------

const SeenRequest& WsPeerSession::request() const { return impl_.request; }
std::optional<WsPeerFrame> WsPeerSession::read() { return impl_.read(); }
bool WsPeerSession::send_text(std::string_view text) { return impl_.write(false, text, true); }
bool WsPeerSession::send_binary(std::string_view bytes) { return impl_.write(true, bytes, true); }
// Sends one text message as one frame per part: "he" and "llo" go out as "he" with fin false, then
// "llo" with fin true, and arrive as "hello". An empty list sends nothing and returns true.
bool WsPeerSession::send_fragments(const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!impl_.write(false, parts[i], i + 1 == parts.size())) return false;
    return true;
}
bool WsPeerSession::send_ping(std::string_view payload) { return impl_.ping(payload); }
void WsPeerSession::close(std::uint16_t code, std::string_view reason) { impl_.close(code, reason); }
void WsPeerSession::drop() { impl_.drop(); }
void WsPeerSession::hold() { impl_.hold(); }
// Gives a copy of the frames of the whole peer, other connections included, not of this session
// alone.
std::vector<WsPeerFrame> WsPeerSession::frames() const {
    std::lock_guard lock(impl_.shared.mu);
    return impl_.shared.frames;
}

// --- WsPeer ----------------------------------------------------------------

void WsPeer::echo(WsPeerSession& session) {
    // Pings never show up here, and a failed read ends the loop as a close does.
    while (auto frame = session.read()) {
        if (frame->kind == WsPeerFrame::Kind::Text && !session.send_text(frame->data)) return;
        if (frame->kind == WsPeerFrame::Kind::Binary && !session.send_binary(frame->data)) return;
        if (frame->kind == WsPeerFrame::Kind::Close) return;
    }
}

WsPeer::WsPeer(Script script, Options options) : shared_(std::make_shared<Shared>()) {
    shared_->script = std::move(script);
    shared_->options = options;
    if (options.tls) {
        auto cert = make_test_certificate();
        // ca_file() points at this copy; being self-signed, the certificate serves as its own CA.
        // A plain peer writes no such file.
        cert.write_to(shared_->dir.path());
        shared_->tls.emplace(net::ssl::context::tls_server);
        cert.use_in(shared_->tls->native_handle());
    }
    // Made last, when the state the handler reads is complete. The handler holds its own reference
    // to that state rather than to the peer.
    server_ = std::make_unique<LoopbackServer>([shared = shared_](int fd) {
        serve(*shared, fd);
        {
            std::lock_guard lock(shared->mu);
            // Counts connections that were refused or failed their handshake too, not just those
            // whose script ran.
            ++shared->ended;
        }
        shared->cv.notify_all();
    });
}

WsPeer::~WsPeer() { server_.reset(); }

std::uint16_t WsPeer::port() const { return server_->port(); }
std::string WsPeer::url(std::string_view path) const {
    return (shared_->tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(port()) + std::string(path);
}
std::string WsPeer::ca_file() const { return (shared_->dir / "cert.pem").string(); }
std::size_t WsPeer::accepted() const { return server_->accepted(); }
std::size_t WsPeer::handshakes() const { return shared_->handshakes.load(); }
std::vector<SeenRequest> WsPeer::requests() const {
    std::lock_guard lock(shared_->mu);
    return shared_->requests;
}
std::vector<WsPeerFrame> WsPeer::frames() const {
    std::lock_guard lock(shared_->mu);
    return shared_->frames;
}
std::size_t WsPeer::ended() const {
    std::lock_guard lock(shared_->mu);
    return shared_->ended;
}
// `n` is a total since the peer was made, not a number of new endings: to wait for a second
// connection to end, pass 2. False means the time ran out first.
bool WsPeer::wait_for_ended(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mu);
    return shared_->cv.wait_for(lock, timeout, [&] { return shared_->ended >= n; });
}
bool WsPeer::wait_for_frames(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mu);
    return shared_->cv.wait_for(lock, timeout, [&] { return shared_->frames.size() >= n; });
}

// --- PythonWsPeer ----------------------------------------------------------

namespace {
constexpr const char* kPython = "/usr/bin/python3";
}

PythonWsPeer::PythonWsPeer(bool tls) : tls_(tls) {
    // Without Python there is no process: log() is then empty and next_close_code() gives nullopt
    // at once.
    if (::access(kPython, X_OK) != 0) return;
    std::vector<std::string> args{std::string(QIVO_SOURCE_DIR) + "/tests/support/ws_python_peer.py"};
    if (tls) {
        // The files must exist before the process starts, as it is given their paths.
        make_test_certificate().write_to(dir_.path());
        args.insert(args.end(), {"--cert", (dir_ / "cert.pem").string(), "--key", (dir_ / "key.pem").string()});
    }
    process_ = std::make_unique<ChildProcess>(kPython, args, EnvChange{});
    port_ = listening_port(*process_);
}

// Returns the port the process printed, or 0 when no complete line came in time.
std::uint16_t listening_port(ChildProcess& process) {
    if (!process.wait_for_stdout("listening ", std::chrono::seconds{15})) return 0;
    // The marker may arrive before the rest of its line, so this waits up to about 2 s more for
    // the newline rather than take half a number. From "listening 40123\n", at is 0 and end is 15,
    // so the 5 characters from 10 on give 40123.
    for (int i = 0; i < 200; ++i) {
        std::string out = process.out();
        auto at = out.find("listening ");
        auto end = out.find('\n', at);
        if (end != std::string::npos) return static_cast<std::uint16_t>(std::stoi(out.substr(at + 10, end - at - 10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

PythonWsPeer::~PythonWsPeer() {
    if (process_) {
        process_->signal(SIGTERM);
        (void)process_->wait(std::chrono::seconds{5});
    }
}

std::string PythonWsPeer::url(std::string_view path) const {
    return (tls_ ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(port_) + std::string(path);
}
std::string PythonWsPeer::ca_file() const { return (dir_ / "cert.pem").string(); }
std::string PythonWsPeer::log() const { return process_ ? process_->out() + process_->err() : std::string(); }

// Hands out the closes in the order printed, one per call. The output is scanned from its start on
// each pass, and closes_seen_ tells how many lines earlier calls returned. A timeout of zero gives
// nullopt without looking.
std::optional<std::string> PythonWsPeer::next_close_code(std::chrono::milliseconds timeout) {
    if (!process_) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out = process_->out();
        std::size_t at = 0;
        std::size_t seen = 0;
        while ((at = out.find("closed ", at)) != std::string::npos) {
            auto end = out.find('\n', at);
            // The line is still being written; the next pass finds it whole.
            if (end == std::string::npos) break;
            // With "closed 1000\nclosed 1001\n" and closes_seen_ at 1, the first line only raises
            // seen to 1; the second matches, returns "1001" and leaves closes_seen_ at 2.
            if (seen++ == closes_seen_) {
                ++closes_seen_;
                return out.substr(at + 7, end - at - 7);
            }
            at = end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace qivo::testing
