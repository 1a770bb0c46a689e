#include "game/hub_socket.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "game/hub_stream.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;

asio::awaitable<bool> HubSocket::write(std::string_view data, std::chrono::milliseconds bound, bool text) {
    beast::error_code ec;
    HubWs& ws = stream_->ws;
    ws.text(text);
    beast::get_lowest_layer(ws).expires_after(bound);
    co_await ws.async_write(asio::buffer(data.data(), data.size()), asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) beast::get_lowest_layer(ws).expires_never();
    co_return !ec && !peer_gone_;
}

}  // namespace qivo::game
