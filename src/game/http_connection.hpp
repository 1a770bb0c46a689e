#pragma once
// The local server's connections: what the accept loop and a connection's
// coroutine share, and the coroutine that serves one connection.
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "game/http_router.hpp"
#include "game/http_server.hpp"

namespace qivo::game::http_connection {

namespace asio = boost::asio;
namespace beast = boost::beast;

// One accepted connection, known to the server while it is served. Touched
// only on the server's own thread.
struct Connection {
    // Its socket, where it is now: with the accept until the connection's
    // coroutine first runs, then in its stream.
    asio::ip::tcp::socket* socket = nullptr;
    // Waiting for a request or still receiving it: such a connection may be
    // closed to make room (nothing it sent has been acted on yet).
    bool evictable = true;
    // Answered with a refusal and ending (its answer on its way, what it
    // still sends read and dropped): the first to close to make room.
    bool refused = false;
    // The peer's address; false for this PC's own peers.
    asio::ip::address peer;
    bool remote = false;
};

// Whether a peer is this PC: 127.0.0.0/8, ::1, or either mapped into IPv6.
bool is_loopback_peer(const asio::ip::address& address);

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

    // Bytes of request bodies being received now: this PC's, other devices'.
    std::size_t body_bytes[2] = {0, 0};

    // Closes a connection to make room for a new one: the oldest that was
    // refused, else the oldest that is waiting for a request or still
    // receiving one; false when every other connection is being answered.
    bool evict_oldest_waiting() {
        return evict_oldest_where([](const Connection&) { return true; });
    }
    // The same among the connections `which` picks.
    template <class Pick>
    bool evict_oldest_where(const Pick& which) {
        const auto close_first = [&](auto&& may_close) {
            for (Connection* c : live) {
                if (!may_close(*c) || !which(*c)) continue;
                beast::error_code ignored;
                c->socket->close(ignored);
                c->evictable = c->refused = false;  // closed: never picked again
                return true;
            }
            return false;
        };
        return close_first([](const Connection& c) { return c.refused; }) ||
               close_first([&](const Connection& c) { return c.evictable && &c != protected_conn; });
    }
    // Whether a new connection from `peer` may be served, making room when
    // it must: another device keeps within its own share and leaves this
    // PC's reserve free.
    bool admit(const asio::ip::address& peer);
};

// Writes one answer; the error that ended the write, if any. A write that
// makes no progress for `stall` ends with a time-out.
asio::awaitable<beast::error_code> write_response(beast::tcp_stream& stream,
                                                  beast::http::response<beast::http::string_body>& res,
                                                  std::chrono::milliseconds stall);

// Answers `status` (with `body`, or the status's reason) and ends the
// connection.
asio::awaitable<void> refuse(beast::tcp_stream& stream, beast::http::status status, unsigned version,
                             std::string_view body = {});

// Serves one admitted connection until it ends or is handed to a socket
// route. It counts among the live ones from this call on, before its
// coroutine first runs, so that connections accepted in one turn are
// admitted against each other.
void start_connection(asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer,
                      std::shared_ptr<Shared> shared);

}  // namespace qivo::game::http_connection
