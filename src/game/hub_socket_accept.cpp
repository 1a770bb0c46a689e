/*
 * Answers the stored upgrade request within ten seconds and reports whether the WebSocket
 * handshake succeeded; a stream that passed is left in text mode.
 */
#include "game/hub_socket.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "game/hub_stream.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;

asio::awaitable<bool> HubSocket::accept(std::size_t max_message, bool auto_fragment) {
    beast::error_code ec;
    HubWs& ws = stream_->ws;
    ws.read_message_max(max_message);
    ws.auto_fragment(auto_fragment);
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
    co_await ws.async_accept(stream_->request, asio::redirect_error(asio::use_awaitable, ec));
    // Left armed, the handshake deadline would also govern reads and writes started later.
    beast::get_lowest_layer(ws).expires_never();
    if (!ec) ws.text(true);
    co_return !ec;
}

}  // namespace qivo::game
