/*
 * Runs the local HTTP server on one thread: a single coroutine obtains a listening socket, accepts
 * connections and starts the admitted ones on the same I/O context, until a stop is requested or
 * accepting fails. A serving phase begins with the descriptor handed in or with a bind cycle, and
 * gets its own router and shared connection state. When the rebind notifier fires, the acceptor is
 * closed, which ends the accept loop and leads to a new bind cycle with a freshly read address.
 * The helpers below work on raw descriptors, which an acceptor or socket owns once assigned.
 */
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
#include <boost/beast/core/error.hpp>
#include <memory>

#include "core/diag.hpp"
#include "game/http_connection.hpp"
#include "game/http_upgrade.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

Result<int> bind_listener(const std::string& host, std::uint16_t port) {
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family = AF_INET;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&ss); ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        // The port is stored in network byte order: 8080 is 0x1F90 and becomes the bytes 1F 90
        // whatever the host's own order.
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
    // Without this option a bind soon after a restart can fail while old connections on the port
    // are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 1024) != 0) {
        // The text is taken before close(), which may overwrite errno.
        std::string err = last_os_error_text();
        ::close(fd);
        return fail(err);
    }
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        std::string err = last_os_error_text();
        ::close(fd);
        return fail(err);
    }
    return fd;
}

// Asks the kernel, so a socket bound to port 0 yields the port it was really given. The port is
// converted back to host order.
std::optional<std::uint16_t> local_port(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return std::nullopt;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return std::nullopt;
}

namespace {

using http_connection::Poster;
using http_connection::Shared;
using http_connection::start_connection;

// Shortages that can pass once something is released, so accepting may go on after them.
// no_descriptors stands for the limit of this process; ENFILE, the system-wide one, has no Asio
// name and is compared by number.
bool out_of_descriptors(const beast::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           (ec.category() == asio::error::get_system_category() && ec.value() == ENFILE);
}

// Accepts until the acceptor is closed; returns the error that ended it.
// Accepted sockets are close-on-exec from the start, so that no program
// started meanwhile inherits one. What is waiting is taken in one turn (up
// to a bound): one connection a turn would put the game's post behind a
// turn of every busy connection for each one another device opened first.
asio::awaitable<beast::error_code> accept_loop(tcp::acceptor& acceptor, std::shared_ptr<Shared> shared) {
    constexpr int kAcceptsPerTurn = 64;
    asio::steady_timer pause(acceptor.get_executor());
    beast::error_code ec;
    const auto protocol = acceptor.local_endpoint(ec).protocol();
    for (;;) {
        co_await acceptor.async_wait(tcp::acceptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ec;
        // Retried calls and refused connections count towards the bound too, so a turn makes at
        // most 64 accept calls.
        for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
            const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                const int err = errno;
                // The queue is empty: back to waiting until the listening socket is readable
                // again.
                if (err == EAGAIN || err == EWOULDBLOCK) break;
                // These concern one interrupted call or one connection that died in the queue; the
                // listening socket itself still works.
                if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
                ec = beast::error_code(err, asio::error::get_system_category());
                if (!out_of_descriptors(ec)) co_return ec;
                // Make room by closing an idle connection; when every one is
                // busy, wait a little instead of retrying at once.
                if (!shared->evict_oldest_waiting()) {
                    pause.expires_after(shared->limits.descriptor_pause);
                    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                }
                // The connection that found no descriptor may still be queued, in which case the
                // next wait ends at once and it is tried again. That wait also overwrites what the
                // pause left in ec.
                break;
            }
            tcp::socket socket(acceptor.get_executor());
            socket.assign(protocol, fd, ec);
            // The socket owns the descriptor only once assign has succeeded, so here it must be
            // closed by hand.
            if (ec) {
                ::close(fd);
                continue;
            }
            // This fails when the peer has already gone; such a connection is dropped without
            // asking for admission.
            const auto peer = socket.remote_endpoint(ec);
            if (ec || !shared->admit(peer.address())) {
                beast::error_code ignored;
                socket.close(ignored);  // refused: every place it may take is being answered
                continue;
            }
            start_connection(std::move(socket), peer, shared);
        }
    }
}

}  // namespace

Status run_server_loop(ServerLoop loop, std::stop_token stop) {
    asio::io_context io(1);
    // Declared after the context and before its closer: locals are destroyed in reverse order, so
    // the poster is closed while the context still exists.
    auto poster = std::make_shared<Poster>(io);
    // Answers that come after the context ends go nowhere.
    struct ClosePoster {
        Poster& p;
        ~ClosePoster() { p.close(); }
    } close_poster{*poster};
    Status outcome;
    bool rebinding = false;  // the acceptor was closed on purpose

    // The coroutine reads its captures through this closure, so the closure is a named local that
    // outlives io.run(); a temporary would be gone at the first suspension.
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
                // The acceptor must be told the address family. Anything but AF_INET6 counts as
                // IPv4, including the zero left in ss when getsockname fails.
                acceptor.assign(ss.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), held, ec);
                if (ec) ::close(held);
                // The descriptor now belongs to the acceptor or is closed. Either way it is used
                // once, and later phases go through the bind cycle.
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
                        // bind_listener accepted host as a numeric address, and only IPv6 ones
                        // contain a colon, so this picks the family it bound.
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
                    // With the 30 waits of 100 ms before it, a failing address is reported about
                    // every 6 s. The next round reads the address again.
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
            // The waiting callback refers to this round's acceptor, so it is withdrawn before the
            // round ends.
            loop.rebind->cancel_wait();
            if (stop.stop_requested()) co_return;
            // Closing the acceptor for a rebind also ends the accept loop with an error, so the
            // flag tells that case from a real failure.
            if (rebinding) continue;
            outcome = fail(ended.message());
            diag_line("Qivo GSI server stopped: " + ended.message());
            co_return;
        }
    };

    // Runs on the thread that requests the stop, or right here if that has already happened; run()
    // then returns at once.
    std::stop_callback on_stop(stop, [&io] { io.stop(); });
    asio::co_spawn(io, task(), asio::detached);
    io.run();
    // A stopped context leaves the task suspended, short of its own cancel_wait, while the
    // callback still refers to locals of this function.
    loop.rebind->cancel_wait();
    return outcome;
}

}  // namespace qivo::game
