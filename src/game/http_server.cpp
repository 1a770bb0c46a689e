#include "game/http_server.hpp"

#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <algorithm>
#include <array>
#include <iterator>
#include <atomic>
#include <list>
#include <mutex>
#include <memory>
#include <optional>
#include <boost/range/iterator_range.hpp>

#include "core/diag.hpp"
#include "core/panic.hpp"
#include "game/http_upgrade.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

Result<int> bind_listener(const std::string& host, std::uint16_t port) {
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family = AF_INET;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&ss); ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss); ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        return fail("could not resolve to any address");
    }
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(last_os_error_text());
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 1024) != 0) {
        std::string err = last_os_error_text();
        ::close(fd);
        return fail(err);
    }
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        std::string err = last_os_error_text();
        ::close(fd);
        return fail(err);
    }
    return fd;
}

std::optional<std::uint16_t> local_port(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return std::nullopt;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return std::nullopt;
}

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

// One accepted connection, known to the server while it is served. Touched
// only on the server's own thread.
struct Connection {
    beast::tcp_stream* stream = nullptr;
    // Waiting for a request or still receiving it: such a connection may be
    // closed to make room (nothing it sent has been acted on yet).
    bool evictable = true;
};

// Hands deferred answers from other threads to the server's thread, for as
// long as the server's context runs.
class Poster {
public:
    explicit Poster(asio::io_context& io) : io_(&io) {}
    void post(std::function<void()> fn) {
        std::lock_guard lock(mu_);
        if (io_) asio::post(*io_, std::move(fn));
    }
    // Later posts go nowhere (the context is about to end).
    void close() {
        std::lock_guard lock(mu_);
        io_ = nullptr;
    }

private:
    std::mutex mu_;
    asio::io_context* io_;
};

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

struct Shared {
    Router router;
    ServerLimits limits;
    std::function<bool()> lan_mode;
    std::string app_origin;
    // Live connections, oldest first.
    std::list<Connection*> live;
    std::shared_ptr<Poster> poster;
    // The newest connection a protecting route answered 2xx: never evicted.
    Connection* protected_conn = nullptr;

    // Closes the oldest connection that is waiting for a request or still
    // receiving one, to make room for a new one; false when every other
    // connection is being answered.
    bool evict_oldest_waiting() {
        for (Connection* c : live) {
            if (!c->evictable || c == protected_conn) continue;
            beast::error_code ignored;
            c->stream->socket().close(ignored);
            c->evictable = false;  // closed: never picked again
            return true;
        }
        return false;
    }
};

// Keeps a connection in the live list for as long as it is served here.
class LiveEntry {
public:
    LiveEntry(Shared& shared, Connection& conn) : shared_(shared), conn_(conn) {
        it_ = shared_.live.insert(shared_.live.end(), &conn);
    }
    ~LiveEntry() { release(); }
    LiveEntry(const LiveEntry&) = delete;
    LiveEntry& operator=(const LiveEntry&) = delete;
    void release() {
        if (!held_) return;
        shared_.live.erase(it_);
        if (shared_.protected_conn == &conn_) shared_.protected_conn = nullptr;
        held_ = false;
    }

private:
    Shared& shared_;
    Connection& conn_;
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

}  // namespace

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

asio::awaitable<void> refuse(beast::tcp_stream& stream, http::status status, unsigned version,
                             std::string_view body = {}) {
    http::response<http::string_body> res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = body.empty() ? std::string(http::obsolete_reason(status)) : std::string(body);
    res.keep_alive(false);
    res.prepare_payload();
    beast::error_code ec;
    stream.expires_after(std::chrono::seconds(5));
    co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Closing with unread bytes would reset the connection and could take
    // the answer with it: read on briefly (a bounded amount, discarded) so
    // that the peer sees the answer and then the end.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream.expires_after(std::chrono::seconds(1));
    std::array<char, 16384> scratch;
    for (std::size_t drained = 0; drained < (1u << 20);) {
        std::size_t n = co_await stream.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        drained += n;
    }
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<Shared> shared) {
    beast::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    const tcp::endpoint local = socket.local_endpoint(ec);
    beast::tcp_stream stream(std::move(socket));
    Connection conn{&stream};
    LiveEntry entry(*shared, conn);
    beast::flat_buffer buffer;
    const ServerLimits& limits = shared->limits;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(limits.body_limit);
        parser.header_limit(static_cast<std::uint32_t>(limits.header_limit));
        // The wait for a request and its whole reception share one deadline,
        // brought forward once the request begins. It cancels the read
        // rather than closing the connection, so that a late request can
        // still be answered 408.
        ReadDeadline deadline(stream, limits.request_timeout);
        const auto request_expiry = deadline.expiry();
        conn.evictable = true;
        beast::error_code read_ec;
        if (buffer.size() == 0)
            co_await stream.socket().async_wait(tcp::socket::wait_read,
                                                asio::redirect_error(asio::use_awaitable, read_ec));
        if (!read_ec) {
            deadline.move_to(std::min<asio::steady_timer::time_point>(
                request_expiry, asio::steady_timer::clock_type::now() + limits.head_deadline));
            co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, read_ec));
        }
        if (!read_ec) {
            const bool lan = shared->lan_mode && shared->lan_mode();
            if (auto refused = screen_head(parser.get(), local, lan, shared->app_origin)) {
                deadline.cancel();
                conn.evictable = false;
                co_await refuse(stream, refused->status, parser.get().version(), refused->body);
                break;
            }
        }
        const bool coding_ok = read_ec || transfer_coding_supported(parser.get());
        if (!read_ec && coding_ok && !parser.is_done()) {
            // The body comes in time and at a minimum rate, or the request
            // is over: a trickle never holds a place for long.
            using Time = asio::steady_timer::time_point;
            using Duration = asio::steady_timer::duration;
            const Time head_done = asio::steady_timer::clock_type::now();
            const Time cap = std::min<Time>(request_expiry, head_done + limits.body_deadline);
            const auto rate = static_cast<Duration::rep>(std::max<std::size_t>(limits.body_min_rate, 1));
            const Duration per_byte = Duration(std::chrono::seconds(1)) / rate;
            std::size_t received = 0;
            while (!parser.is_done()) {
                deadline.move_to(std::min<Time>(
                    cap, head_done + limits.body_grace + per_byte * static_cast<Duration::rep>(received)));
                received += co_await http::async_read_some(stream, buffer, parser,
                                                           asio::redirect_error(asio::use_awaitable, read_ec));
                if (read_ec) break;
            }
        }
        conn.evictable = false;
        deadline.cancel();
        if (deadline.fired()) read_ec = beast::error::timeout;
        if (!coding_ok) {
            co_await refuse(stream, http::status::not_implemented, parser.get().version());
            break;
        }
        if (read_ec) {
            if (auto status = refusal_for(read_ec, parser.got_some() || buffer.size() > 0))
                co_await refuse(stream, *status, 11);
            break;
        }
        auto req = parser.release();
        HttpRequest info = to_request(req, peer);
        std::string wildcard;
        const Route* route = shared->router.match(info.method, info.path, wildcard);
        info.wildcard = wildcard;

        if (route && route->on_upgrade && beast::websocket::is_upgrade(req)) {
            // The WebSocket session owns the connection from here on.
            entry.release();
            stream.expires_never();
            auto up = std::make_shared<WsUpgrade>(WsUpgrade{std::move(stream), std::move(req), std::move(info)});
            run_guarded("http", [&] { route->on_upgrade(std::move(up)); });
            co_return;
        }

        HttpResponse out;
        if (route && route->on_upgrade && !route->handler) {
            // A socket route takes nothing but an upgrade; refused before
            // the route looks at anything.
            out = HttpResponse::text(426, "Upgrade Required");
            out.headers.emplace_back("connection", "Upgrade");
            out.headers.emplace_back("upgrade", "websocket");
        } else if (route && route->deferred) {
            auto wait = std::make_shared<DeferredWait>(stream.get_executor());
            {
                auto once = std::make_shared<AnswerOnce>(shared->poster, wait);
                DeferredAnswer answer = [once](HttpResponse res) { once->answer(std::move(res)); };
                if (!run_guarded("http", [&] { route->deferred(info, std::move(answer)); }))
                    once->answer(HttpResponse::empty(500));
            }
            beast::error_code wait_ec;
            if (!wait->answer) co_await wait->timer.async_wait(asio::redirect_error(asio::use_awaitable, wait_ec));
            out = wait->answer ? std::move(*wait->answer) : HttpResponse::empty(500);
        } else if (!route || !route->handler) {
            out = HttpResponse::empty(shared->router.path_known(info.path) ? 405 : 404);
        } else if (!run_guarded("http", [&] { out = route->handler(info); })) {
            out = HttpResponse::empty(500);
        } else if (route->protects_connection && out.status >= 200 && out.status < 300) {
            shared->protected_conn = &conn;
        }

        http::response<http::string_body> res{static_cast<http::status>(out.status), req.version()};
        for (auto& [name, value] : out.headers) res.set(name, value);
        res.body() = std::move(out.body);
        res.keep_alive(req.keep_alive());
        res.prepare_payload();
        bool keep = res.keep_alive();
        stream.expires_after(shared->limits.request_timeout);  // a peer that stops reading
        beast::error_code write_ec;
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, write_ec));
        if (write_ec || !keep) break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

bool out_of_descriptors(const beast::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           (ec.category() == asio::error::get_system_category() && ec.value() == ENFILE);
}

// Accepts until the acceptor is closed; returns the error that ended it.
// Accepted sockets are close-on-exec from the start, so that no program
// started meanwhile inherits one.
asio::awaitable<beast::error_code> accept_loop(tcp::acceptor& acceptor, std::shared_ptr<Shared> shared) {
    asio::steady_timer pause(acceptor.get_executor());
    beast::error_code ec;
    const auto protocol = acceptor.local_endpoint(ec).protocol();
    for (;;) {
        co_await acceptor.async_wait(tcp::acceptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ec;
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
            ec = beast::error_code(err, asio::error::get_system_category());
            if (out_of_descriptors(ec)) {
                // Make room by closing an idle connection; when every one is
                // busy, wait a little instead of retrying at once.
                if (!shared->evict_oldest_waiting()) {
                    pause.expires_after(shared->limits.descriptor_pause);
                    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                }
                continue;
            }
            co_return ec;
        }
        tcp::socket socket(acceptor.get_executor());
        socket.assign(protocol, fd, ec);
        if (ec) {
            ::close(fd);
            continue;
        }
        if (shared->live.size() >= shared->limits.max_connections && !shared->evict_oldest_waiting()) {
            beast::error_code ignored;
            socket.close(ignored);  // refused: every connection is being answered
            continue;
        }
        asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), shared), asio::detached);
    }
}

}  // namespace

void answer_upgrade_plain(std::shared_ptr<WsUpgrade> up, HttpResponse answer) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status),
                                                                   up->request.version());
    for (auto& [name, value] : answer.headers) res->set(name, value);
    res->body() = std::move(answer.body);
    res->keep_alive(false);
    res->prepare_payload();
    up->stream.expires_after(std::chrono::seconds(5));
    http::async_write(up->stream, *res, [up, res](beast::error_code, std::size_t) {
        beast::error_code ignored;
        up->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        up->stream.socket().close(ignored);
    });
}

Result<tcp::socket> move_upgrade_socket(WsUpgrade& up, const asio::any_io_executor& to_executor) {
    auto& from = up.stream.socket();
    beast::error_code ec;
    auto local = from.local_endpoint(ec);
    if (ec) return fail(ec.message());
    const int fd = ::fcntl(from.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(last_os_error_text());
    from.close(ec);
    tcp::socket to(to_executor);
    to.assign(local.protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        return fail(ec.message());
    }
    return to;
}

Status run_server_loop(ServerLoop loop, std::stop_token stop) {
    asio::io_context io(1);
    auto poster = std::make_shared<Poster>(io);
    // Answers that come after the context ends go nowhere.
    struct ClosePoster {
        Poster& p;
        ~ClosePoster() { p.close(); }
    } close_poster{*poster};
    Status outcome;
    bool rebinding = false;  // the acceptor was closed on purpose

    auto task = [&]() -> asio::awaitable<void> {
        int held = loop.listening_fd;
        for (;;) {
            if (stop.stop_requested()) co_return;
            tcp::acceptor acceptor(io);
            if (held >= 0) {
                beast::error_code ec;
                sockaddr_storage ss{};
                socklen_t len = sizeof ss;
                ::getsockname(held, reinterpret_cast<sockaddr*>(&ss), &len);
                acceptor.assign(ss.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), held, ec);
                if (ec) ::close(held);
                held = -1;
                if (ec) continue;
            } else {
                // Bind cycle: 30 attempts 100 ms apart, then report and pause.
                auto [host, port] = loop.bind_address();
                bool bound = false;
                for (int attempt = 0; attempt < 30 && !stop.stop_requested(); ++attempt) {
                    auto fd = bind_listener(host, port);
                    if (fd) {
                        beast::error_code ec;
                        acceptor.assign(host.find(':') != std::string::npos ? tcp::v6() : tcp::v4(), *fd, ec);
                        if (!ec) {
                            bound = true;
                            break;
                        }
                        ::close(*fd);
                    }
                    loop.clock->sleep_for(std::chrono::milliseconds(100), stop);
                }
                if (stop.stop_requested()) co_return;
                if (!bound) {
                    diag("GSI", "could not rebind on " + host + ":" + std::to_string(port));
                    if (loop.on_bind_cycle_failed) loop.on_bind_cycle_failed(host, port);
                    loop.clock->sleep_for(std::chrono::seconds(3), stop);
                    continue;
                }
            }

            auto shared = std::make_shared<Shared>(
                Shared{loop.build_router(), loop.limits, loop.lan_mode, loop.app_origin, {}, poster, nullptr});
            rebinding = false;
            loop.rebind->wait_async([&io, &acceptor, &rebinding] {
                asio::post(io, [&acceptor, &rebinding] {
                    rebinding = true;
                    beast::error_code ignored;
                    acceptor.close(ignored);
                });
            });
            if (loop.on_serving) {
                beast::error_code ec;
                auto ep = acceptor.local_endpoint(ec);
                if (!ec) loop.on_serving(ep.port());
            }
            beast::error_code ended = co_await accept_loop(acceptor, shared);
            loop.rebind->cancel_wait();
            if (stop.stop_requested()) co_return;
            if (rebinding) continue;
            outcome = fail(ended.message());
            diag_line("Qivo GSI server stopped: " + ended.message());
            co_return;
        }
    };

    std::stop_callback on_stop(stop, [&io] { io.stop(); });
    asio::co_spawn(io, task(), asio::detached);
    io.run();
    loop.rebind->cancel_wait();
    return outcome;
}

}  // namespace qivo::game
