#include "game/hub_socket.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;

asio::awaitable<bool> HubSocket::accept(std::size_t max_message, bool auto_fragment) {
    beast::error_code ec;
    ws_.read_message_max(max_message);
    ws_.auto_fragment(auto_fragment);
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    co_await ws_.async_accept(request_, asio::redirect_error(asio::use_awaitable, ec));
    beast::get_lowest_layer(ws_).expires_never();
    if (!ec) ws_.text(true);
    co_return !ec;
}

}  // namespace qivo::game
