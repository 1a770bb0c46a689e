// Writing a connection's answers: the answer to a request, and a refusal
// that ends the connection.
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>

#include "game/http_connection.hpp"

namespace qivo::game::http_connection {

namespace http = beast::http;
using tcp = asio::ip::tcp;

asio::awaitable<beast::error_code> write_response(beast::tcp_stream& stream,
                                                  http::response<http::string_body>& res,
                                                  std::chrono::milliseconds stall) {
    // Piece by piece, each with its own deadline: a slow reader that keeps
    // reading is served, one that stopped is let go after `stall`.
    http::response_serializer<http::string_body> sr{res};
    beast::error_code ec;
    while (!ec && !sr.is_done()) {
        stream.expires_after(stall);
        co_await http::async_write_some(stream, sr, asio::redirect_error(asio::use_awaitable, ec));
    }
    stream.expires_never();
    co_return ec;
}

bool is_loopback_peer(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
    return address.is_loopback();
}

bool Shared::admit(const asio::ip::address& peer) {
    const std::size_t max = limits.max_connections;
    if (!is_loopback_peer(peer)) {
        std::size_t remote = 0, same = 0;
        for (const Connection* c : live) {
            if (!c->remote) continue;
            ++remote;
            if (c->peer == peer) ++same;
        }
        if (same >= std::max<std::size_t>(limits.max_per_remote_address, 1))
            return evict_oldest_where([&](const Connection& c) { return c.remote && c.peer == peer; });
        const std::size_t remote_cap = max - std::min(limits.loopback_reserve, max / 2);
        if (remote >= remote_cap) return evict_oldest_where([](const Connection& c) { return c.remote; });
    }
    return live.size() < max || evict_oldest_waiting();
}

asio::awaitable<void> refuse(beast::tcp_stream& stream, http::status status, unsigned version,
                             std::string_view body) {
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

}  // namespace qivo::game::http_connection
