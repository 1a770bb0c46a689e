#include "game/hub_socket.hpp"

#include <algorithm>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "game/hub_stream.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

// A large message goes out in pieces of this size, each a frame of its own
// with its own deadline: a peer that keeps reading is served however slow
// the whole message is, one that stopped is let go at the bound.
constexpr std::size_t kWritePiece = 256 * 1024;

}  // namespace

asio::awaitable<bool> HubSocket::write(std::string_view data, std::chrono::milliseconds bound, bool text) {
    beast::error_code ec;
    HubWs& ws = stream_->ws;
    ws.text(text);
    auto& lowest = beast::get_lowest_layer(ws);
    if (data.size() <= kWritePiece) {
        lowest.expires_after(bound);
        co_await ws.async_write(asio::buffer(data.data(), data.size()), asio::redirect_error(asio::use_awaitable, ec));
    } else {
        for (std::size_t at = 0; !ec && at < data.size();) {
            const std::size_t n = std::min(kWritePiece, data.size() - at);
            lowest.expires_after(bound);
            co_await ws.async_write_some(at + n == data.size(), asio::buffer(data.data() + at, n),
                                         asio::redirect_error(asio::use_awaitable, ec));
            at += n;
        }
    }
    if (!ec) {
        lowest.expires_never();
    } else if (ec == beast::error::timeout) {
        // A peer that stopped reading: its close resets the connection, so
        // what it left unread is not kept in the system's buffers for it.
        beast::error_code ignored;
        lowest.socket().set_option(asio::socket_base::linger(true, 0), ignored);
    }
    co_return !ec && !peer_gone_;
}

}  // namespace qivo::game
