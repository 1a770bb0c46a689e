/*
 * Closes the hub's WebSocket stream, waiting no longer than the bound the caller gives.
 */
#include "game/hub_socket.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "game/hub_stream.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

asio::awaitable<void> HubSocket::close_lagged(std::chrono::milliseconds bound) {
    beast::error_code ec;
    HubWs& ws = stream_->ws;
    beast::get_lowest_layer(ws).expires_after(bound);
    // The result lands in ec and is dropped, so a timeout here ends quietly instead of throwing.
    co_await ws.async_close(websocket::close_reason{}, asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace qivo::game
