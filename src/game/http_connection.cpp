#include "game/http_connection.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/range/iterator_range.hpp>

#include "core/panic.hpp"
#include "game/http_upgrade.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace http_connection {

namespace {

// The body is moved out of `req`; the head stays for the answer or an upgrade.
HttpRequest to_request(http::request<http::string_body>& req, const tcp::endpoint& peer) {
    HttpRequest out;
    out.method = std::string(req.method_string());
    out.target = std::string(req.target());
    std::string_view target = out.target;
    auto q = target.find('?');
    out.path = percent_decode(target.substr(0, q), false);
    if (q != std::string_view::npos) out.query = parse_query(target.substr(q + 1));
    for (const auto& field : req) {
        std::string name(field.name_string());
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.headers[name] = std::string(field.value());
        out.header_list.emplace_back(std::move(name), std::string(field.value()));
    }
    out.body = std::move(req.body());
    out.peer_address = peer.address().to_string();
    out.peer_port = peer.port();
    return out;
}

// A request waiting for its deferred answer, on the server's thread.
struct DeferredWait {
    explicit DeferredWait(const asio::any_io_executor& ex) : timer(ex) {
        timer.expires_at(asio::steady_timer::time_point::max());
    }
    asio::steady_timer timer;
    std::optional<HttpResponse> answer;
};

// The one answer of a deferred route: the first call counts; the last copy
// dropped without a call answers 500.
class AnswerOnce {
public:
    AnswerOnce(std::shared_ptr<Poster> poster, std::weak_ptr<DeferredWait> wait)
        : poster_(std::move(poster)), wait_(std::move(wait)) {}
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;
    ~AnswerOnce() { answer(HttpResponse::empty(500)); }

    void answer(HttpResponse res) {
        if (answered_.exchange(true)) return;
        poster_->post([wait = wait_, res = std::move(res)]() mutable {
            auto w = wait.lock();
            if (!w) return;  // the connection is gone
            w->answer = std::move(res);
            w->timer.cancel();
        });
    }

private:
    std::shared_ptr<Poster> poster_;
    std::weak_ptr<DeferredWait> wait_;
    std::atomic<bool> answered_{false};
};

// A connection in the live list, from its accept for as long as it is
// served here, so that a connection accepted in the same turn as others
// counts against the bounds and may give way like any other that sent
// nothing yet. `socket` is where the connection's socket stays.
class LiveEntry {
public:
    LiveEntry(std::shared_ptr<Shared> shared, tcp::socket& socket, const asio::ip::address& peer)
        : shared_(std::move(shared)) {
        conn_.socket = &socket;
        conn_.peer = peer;
        conn_.remote = !is_loopback_peer(peer);
        it_ = shared_->live.insert(shared_->live.end(), &conn_);
    }
    ~LiveEntry() { release(); }
    LiveEntry(const LiveEntry&) = delete;
    LiveEntry& operator=(const LiveEntry&) = delete;
    Connection& conn() { return conn_; }
    void release() {
        if (!held_) return;
        shared_->live.erase(it_);
        if (shared_->protected_conn == &conn_) shared_->protected_conn = nullptr;
        held_ = false;
    }

private:
    std::shared_ptr<Shared> shared_;
    Connection conn_;
    std::list<Connection*>::iterator it_;
    bool held_ = true;
};

// Cancels the reads on a connection when it expires. The timer's handler
// may run after the connection is gone; it then finds no socket.
class ReadDeadline {
public:
    ReadDeadline(beast::tcp_stream& stream, std::chrono::milliseconds after)
        : state_(std::make_shared<State>(State{&stream.socket(), false})), timer_(stream.get_executor()) {
        stream.expires_never();
        timer_.expires_after(after);
        arm();
    }
    ~ReadDeadline() { cancel(); }
    ReadDeadline(const ReadDeadline&) = delete;
    ReadDeadline& operator=(const ReadDeadline&) = delete;

    void cancel() {
        state_->socket = nullptr;
        timer_.cancel();
    }
    bool fired() const { return state_->fired; }
    asio::steady_timer::time_point expiry() const { return timer_.expiry(); }
    // Moves the deadline (earlier or later) while it has not fired.
    void move_to(asio::steady_timer::time_point at) {
        if (state_->fired || !state_->socket || at == timer_.expiry()) return;
        timer_.expires_at(at);  // the wait pending ends as aborted
        arm();
    }

private:
    struct State {
        tcp::socket* socket;
        bool fired;
    };
    void arm() {
        timer_.async_wait([state = state_](const beast::error_code& ec) {
            if (ec || !state->socket) return;
            state->fired = true;
            beast::error_code ignored;
            state->socket->cancel(ignored);
        });
    }
    std::shared_ptr<State> state_;
    asio::steady_timer timer_;
};

// A request's Transfer-Encoding, when it has one, must be exactly "chunked":
// any other coding would need a decoder this server does not have, and a
// body in an unknown coding must never be read as a plain one.
bool transfer_coding_supported(const http::request_parser<http::string_body>::value_type& head) {
    std::size_t codings = 0;
    for (const auto& field : boost::make_iterator_range(head.equal_range(http::field::transfer_encoding))) {
        std::size_t in_field = 0;
        for (auto coding : http::token_list{field.value()}) {
            ++in_field;
            if (!beast::iequals(coding, "chunked")) return false;
        }
        if (in_field == 0) return false;
        codings += in_field;
    }
    return codings <= 1;
}

// The answer to a request that could not be read, or nothing when the
// connection just ends (the peer left, or stayed silent between requests).
std::optional<http::status> refusal_for(const beast::error_code& ec, bool got_some) {
    if (ec == http::error::body_limit) return http::status::payload_too_large;
    if (ec == http::error::header_limit) return http::status::request_header_fields_too_large;
    if (ec == beast::error::timeout) return got_some ? std::optional(http::status::request_timeout) : std::nullopt;
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
    // Any other of the parser's errors: a bad Content-Length, chunk size,
    // request line or field.
    if (ec.category() == http::make_error_code(http::error::bad_method).category()) return http::status::bad_request;
    return std::nullopt;
}

std::string_view sv(beast::string_view v) { return {v.data(), v.size()}; }

// The most a connection's read buffer is grown to for a body: with the
// connection bound, it bounds the memory the server's buffers hold.
constexpr std::uint64_t kReadRoom = 64 * 1024;

}  // namespace

}  // namespace http_connection

bool names_this_server(std::string_view authority, std::string_view local_address, std::uint16_t port, bool lan_mode) {
    const std::string suffix = ":" + std::to_string(port);
    if (!authority.ends_with(suffix)) return false;
    authority.remove_suffix(suffix.size());
    if (beast::iequals(beast::string_view(authority.data(), authority.size()), "localhost") ||
        authority == "127.0.0.1" || authority == "[::1]")
        return true;
    if (!lan_mode || local_address.empty()) return false;
    if (local_address.find(':') == std::string_view::npos) return authority == local_address;
    return authority.size() == local_address.size() + 2 && authority.front() == '[' && authority.back() == ']' &&
           authority.substr(1, local_address.size()) == local_address;
}

namespace http_connection {

namespace {

bool is_own_authority(std::string_view authority, const tcp::endpoint& local, bool lan) {
    return names_this_server(authority, lan ? local.address().to_string() : std::string(), local.port(), lan);
}

// A request that names another host (DNS rebinding: a foreign name that
// resolves to this PC) or comes from a page of another origin is refused on
// its head, before any body is read or any route runs.
struct Screened {
    http::status status;
    std::string_view body;
};
std::optional<Screened> screen_head(const http::request_parser<http::string_body>::value_type& head,
                                    const tcp::endpoint& local, bool lan, std::string_view app_origin) {
    static constexpr Screened kMisdirected{http::status::misdirected_request, "misdirected request"};
    static constexpr Screened kForeign{http::status::forbidden, "forbidden origin"};
    auto hosts = head.equal_range(http::field::host);
    if (hosts.first == hosts.second || std::next(hosts.first) != hosts.second ||
        !is_own_authority(sv(hosts.first->value()), local, lan))
        return kMisdirected;
    bool from_app = false;
    for (const auto& origin : boost::make_iterator_range(head.equal_range(http::field::origin))) {
        std::string_view value = sv(origin.value());
        if (!app_origin.empty() && value == app_origin) {
            // The program's own window: another site to the browser.
            from_app = true;
            continue;
        }
        if (!value.starts_with("http://") || !is_own_authority(value.substr(7), local, lan)) return kForeign;
    }
    if (from_app) return std::nullopt;
    for (const auto& site : boost::make_iterator_range(head.equal_range("Sec-Fetch-Site")))
        if (beast::iequals(site.value(), "cross-site") || beast::iequals(site.value(), "same-site")) return kForeign;
    return std::nullopt;
}

// A request's share of the large bodies being received at once, given back
// when its answer is ready.
class BodyShare {
public:
    BodyShare(Shared& shared, bool remote) : pool_(shared.body_bytes[remote ? 1 : 0]), remote_(remote) {}
    ~BodyShare() { release(); }
    BodyShare(const BodyShare&) = delete;
    BodyShare& operator=(const BodyShare&) = delete;
    // Room for a body of `bytes`: a small one from this PC needs none; any
    // other needs its size within what the others leave of the budget.
    bool take(std::size_t bytes, const ServerLimits& limits) {
        if (!remote_ && bytes <= limits.small_body) return true;
        if (bytes > limits.body_budget || pool_ + bytes > limits.body_budget) return false;
        pool_ += bytes;
        held_ += bytes;
        return true;
    }
    void release() {
        pool_ -= held_;
        held_ = 0;
    }

private:
    std::size_t& pool_;
    const bool remote_;
    std::size_t held_ = 0;
};

// The refusal of a request whose body is still to come, on its head: no
// route takes it, its route is for this PC's programs only, or the large
// bodies being received already fill the budget.
std::optional<Screened> screen_body(const Shared& shared, const http::request_parser<http::string_body>& parser,
                                    bool remote, BodyShare& share) {
    static constexpr Screened kNotFound{http::status::not_found, {}};
    static constexpr Screened kNoMethod{http::status::method_not_allowed, {}};
    static constexpr Screened kLocalOnly{http::status::forbidden, "forbidden"};
    static constexpr Screened kBusy{http::status::service_unavailable, "busy: try again in a moment"};
    const auto& head = parser.get();
    const std::string_view target = sv(head.target());
    const std::string path = percent_decode(target.substr(0, target.find('?')), false);
    std::string wildcard;
    const Route* route = shared.router.match(sv(head.method_string()), path, wildcard);
    if (!route) return shared.router.path_known(path) ? kNoMethod : kNotFound;
    if (route->loopback_only && remote) return kLocalOnly;
    const auto length = parser.content_length_remaining();
    if (!share.take(length ? static_cast<std::size_t>(*length) : shared.limits.body_limit, shared.limits))
        return kBusy;
    return std::nullopt;
}

// One connection being served: its stream, its place among the live ones
// and what its requests are read into.
struct Served {
    Served(std::shared_ptr<Shared> in, tcp::socket socket, const tcp::endpoint& from)
        : shared(std::move(in)), peer(from), stream(std::move(socket)) {
        beast::error_code ec;
        local = stream.socket().local_endpoint(ec);
        live.emplace(shared, stream.socket(), peer.address());
    }
    std::shared_ptr<Shared> shared;
    tcp::endpoint peer;
    tcp::endpoint local;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<LiveEntry> live;
    Connection& conn() { return live->conn(); }
};

// Waits for the next request and reads its head. The wait for a request and
// its whole reception share one deadline, brought forward once the request
// begins; it cancels the read rather than closing the connection, so that a
// late request can still be answered 408.
asio::awaitable<beast::error_code> read_head(Served& s, http::request_parser<http::string_body>& parser,
                                             ReadDeadline& deadline) {
    const ServerLimits& limits = s.shared->limits;
    beast::error_code ec;
    if (s.buffer.size() == 0)
        co_await s.stream.socket().async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
    deadline.move_to(std::min<asio::steady_timer::time_point>(
        deadline.expiry(), asio::steady_timer::clock_type::now() + limits.head_deadline));
    co_await http::async_read_header(s.stream, s.buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
}

// The refusal of a request on its head, before a byte of its body is read:
// another host or origin, a transfer coding this server cannot read, a
// route that is not there or not for this peer, or no room for the body.
std::optional<Screened> screen_request(Served& s, const http::request_parser<http::string_body>& parser,
                                       BodyShare& share) {
    static constexpr Screened kCoding{http::status::not_implemented, {}};
    const bool lan = s.shared->lan_mode && s.shared->lan_mode();
    if (auto refused = screen_head(parser.get(), s.local, lan, s.shared->app_origin)) return refused;
    if (!transfer_coding_supported(parser.get())) return kCoding;
    if (parser.is_done()) return std::nullopt;
    return screen_body(*s.shared, parser, s.conn().remote, share);
}

// Reads the body: in time and at a minimum rate, or the request is over, so
// that a trickle never holds a place for long.
asio::awaitable<beast::error_code> read_body(Served& s, http::request_parser<http::string_body>& parser,
                                             ReadDeadline& deadline, asio::steady_timer::time_point request_expiry) {
    using Time = asio::steady_timer::time_point;
    using Duration = asio::steady_timer::duration;
    const ServerLimits& limits = s.shared->limits;
    beast::error_code ec;
    if (parser.is_done()) co_return ec;
    const Time head_done = asio::steady_timer::clock_type::now();
    const Time cap = std::min<Time>(request_expiry, head_done + limits.body_deadline);
    const auto rate = static_cast<Duration::rep>(std::max<std::size_t>(limits.body_min_rate, 1));
    const Duration per_byte = Duration(std::chrono::seconds(1)) / rate;
    // Room for the body still to come, up to a bound, so that it is read in
    // a few large pieces instead of the buffer's smallest read (512 bytes,
    // each with its own wake-up and deadline move). The room stays with the
    // connection for its next requests.
    if (const auto remaining = parser.content_length_remaining())
        s.buffer.reserve(s.buffer.size() + static_cast<std::size_t>(std::min<std::uint64_t>(*remaining, kReadRoom)));
    std::size_t received = 0;
    while (!parser.is_done()) {
        // A body that is in the buffer already is read from it without a
        // wait, so its deadline need not move (a move is a system call when
        // it changes the earliest timer).
        const auto remaining = parser.content_length_remaining();
        if (!remaining || *remaining > s.buffer.size())
            deadline.move_to(
                std::min<Time>(cap, head_done + limits.body_grace + per_byte * static_cast<Duration::rep>(received)));
        received +=
            co_await http::async_read_some(s.stream, s.buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
    }
    co_return ec;
}

// What the route makes of a request: its answer, run on the server's thread
// or waited for from another.
asio::awaitable<HttpResponse> route_answer(Served& s, const Route* route, HttpRequest& info) {
    Shared& shared = *s.shared;
    HttpResponse out;
    if (route && route->on_upgrade && !route->handler) {
        // A socket route takes nothing but an upgrade; refused before the
        // route looks at anything.
        out = HttpResponse::text(426, "Upgrade Required");
        out.headers.emplace_back("connection", "Upgrade");
        out.headers.emplace_back("upgrade", "websocket");
    } else if (route && route->deferred) {
        auto wait = std::make_shared<DeferredWait>(s.stream.get_executor());
        {
            auto once = std::make_shared<AnswerOnce>(shared.poster, wait);
            DeferredAnswer answer = [once](HttpResponse res) { once->answer(std::move(res)); };
            if (!run_guarded("http", [&] { route->deferred(info, std::move(answer)); }))
                once->answer(HttpResponse::empty(500));
        }
        beast::error_code wait_ec;
        if (!wait->answer) co_await wait->timer.async_wait(asio::redirect_error(asio::use_awaitable, wait_ec));
        out = wait->answer ? std::move(*wait->answer) : HttpResponse::empty(500);
    } else if (!route || !route->handler) {
        out = HttpResponse::empty(shared.router.path_known(info.path) ? 405 : 404);
    } else if (!run_guarded("http", [&] { out = route->handler(info); })) {
        out = HttpResponse::empty(500);
    } else if (route->protects_connection && out.status >= 200 && out.status < 300) {
        shared.protected_conn = &s.conn();
    }
    co_return out;
}

// After an answer: the next request, the connection's end, or nothing more
// to do here (a socket route took the connection, or it was reset).
enum class AfterAnswer { next, end, gone };

// Answers a request read in full (or hands the connection to its socket
// route); the body's share is given back before the answer is written.
asio::awaitable<AfterAnswer> answer(Served& s, http::request_parser<http::string_body>& parser, BodyShare& share) {
    auto req = parser.release();
    HttpRequest info = to_request(req, s.peer);
    std::string wildcard;
    const Route* route = s.shared->router.match(info.method, info.path, wildcard);
    info.wildcard = wildcard;
    if (route && route->on_upgrade && beast::websocket::is_upgrade(req)) {
        // The WebSocket session owns the connection from here on.
        s.live->release();
        s.stream.expires_never();
        auto up = std::make_shared<WsUpgrade>(WsUpgrade{std::move(s.stream), std::move(req), std::move(info)});
        run_guarded("http", [&] { route->on_upgrade(std::move(up)); });
        co_return AfterAnswer::gone;
    }
    HttpResponse out = co_await route_answer(s, route, info);
    http::response<http::string_body> res{static_cast<http::status>(out.status), req.version()};
    for (auto& [name, value] : out.headers) res.set(name, value);
    res.body() = std::move(out.body);
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    const bool keep = res.keep_alive();
    share.release();
    const beast::error_code write_ec = co_await write_response(s.stream, res, s.shared->limits.write_stall);
    if (write_ec == beast::error::timeout) {
        // A peer that stopped reading: reset, so that what it left unread is
        // not kept waiting for it in the system's buffers.
        beast::error_code ignored;
        s.stream.socket().set_option(asio::socket_base::linger(true, 0), ignored);
        co_return AfterAnswer::gone;
    }
    co_return write_ec || !keep ? AfterAnswer::end : AfterAnswer::next;
}

// Reads, screens and answers one request after another until the connection
// ends or a socket route takes it.
asio::awaitable<void> serve_connection(std::unique_ptr<Served> served) {
    Served& s = *served;
    const ServerLimits& limits = s.shared->limits;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(limits.body_limit);
        parser.header_limit(static_cast<std::uint32_t>(limits.header_limit));
        ReadDeadline deadline(s.stream, limits.request_timeout);
        const auto request_expiry = deadline.expiry();
        s.conn().evictable = true;
        beast::error_code read_ec = co_await read_head(s, parser, deadline);
        BodyShare share(*s.shared, s.conn().remote);
        if (!read_ec) {
            if (auto refused = screen_request(s, parser, share)) {
                deadline.cancel();
                s.conn().evictable = false;
                s.conn().refused = true;
                co_await refuse(s.stream, refused->status, parser.get().version(), refused->body);
                break;
            }
            read_ec = co_await read_body(s, parser, deadline, request_expiry);
        }
        s.conn().evictable = false;
        deadline.cancel();
        if (deadline.fired()) read_ec = beast::error::timeout;
        if (read_ec) {
            if (auto status = refusal_for(read_ec, parser.got_some() || s.buffer.size() > 0)) {
                s.conn().refused = true;
                co_await refuse(s.stream, *status, 11);
            }
            break;
        }
        const AfterAnswer next = co_await answer(s, parser, share);
        if (next == AfterAnswer::gone) co_return;
        if (next == AfterAnswer::end) break;
    }
    beast::error_code ignored;
    s.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

void start_connection(tcp::socket socket, const tcp::endpoint& peer, std::shared_ptr<Shared> shared) {
    const auto executor = socket.get_executor();
    auto served = std::make_unique<Served>(std::move(shared), std::move(socket), peer);
    asio::co_spawn(executor, serve_connection(std::move(served)), asio::detached);
}

}  // namespace http_connection

}  // namespace qivo::game
