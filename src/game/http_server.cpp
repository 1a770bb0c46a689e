#include "game/http_server.hpp"

#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <memory>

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
    }
    out.body = std::move(req.body());
    out.peer_address = peer.address().to_string();
    out.peer_port = peer.port();
    return out;
}

struct Shared {
    Router router;
    std::size_t body_limit;
};

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const Shared> shared) {
    beast::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(shared->body_limit);
        stream.expires_after(std::chrono::seconds(60));
        beast::error_code read_ec;
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, read_ec));
        if (read_ec) {
            if (read_ec == http::error::body_limit) {
                http::response<http::string_body> res{http::status::payload_too_large, 11};
                res.keep_alive(false);
                res.prepare_payload();
                beast::error_code ignored;
                co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ignored));
            }
            break;
        }
        auto req = parser.release();
        HttpRequest info = to_request(req, peer);
        std::string wildcard;
        const Route* route = shared->router.match(info.method, info.path, wildcard);
        info.wildcard = wildcard;

        if (route && route->on_upgrade && beast::websocket::is_upgrade(req)) {
            stream.expires_never();
            auto up = std::make_shared<WsUpgrade>(WsUpgrade{std::move(stream), std::move(req), std::move(info)});
            run_guarded("http", [&] { route->on_upgrade(std::move(up)); });
            co_return;
        }

        HttpResponse out;
        if (!route || !route->handler) {
            out = HttpResponse::empty(shared->router.path_known(info.path) ? 405 : 404);
        } else if (!run_guarded("http", [&] { out = route->handler(info); })) {
            out = HttpResponse::empty(500);
        }

        http::response<http::string_body> res{static_cast<http::status>(out.status), req.version()};
        for (auto& [name, value] : out.headers) res.set(name, value);
        res.body() = std::move(out.body);
        res.keep_alive(req.keep_alive());
        res.prepare_payload();
        bool keep = res.keep_alive();
        beast::error_code write_ec;
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, write_ec));
        if (write_ec || !keep) break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

// Accepts until the acceptor is closed; returns the error that ended it.
asio::awaitable<beast::error_code> accept_loop(tcp::acceptor& acceptor, std::shared_ptr<const Shared> shared) {
    for (;;) {
        beast::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // Running out of descriptors or a peer that reset before accept
            // is not the end of serving.
            if (ec == asio::error::connection_aborted || ec == asio::error::no_descriptors ||
                ec == asio::error::no_buffer_space)
                continue;
            co_return ec;
        }
        asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), shared), asio::detached);
    }
}

}  // namespace

Status run_server_loop(ServerLoop loop, std::stop_token stop) {
    asio::io_context io(1);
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

            auto shared = std::make_shared<Shared>(Shared{loop.build_router(), loop.body_limit});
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
