/*
 * Carries one hub connection's traffic: a read loop passes messages on until an error marks the
 * peer gone, while writes and the close run under the caller's bound.
 */
#include "game/hub_socket.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

asio::awaitable<bool> HubSocket::write(std::string_view data, std::chrono::milliseconds bound, bool text) {
    beast::error_code ec;
    ws_.text(text);
    beast::get_lowest_layer(ws_).expires_after(bound);
    co_await ws_.async_write(asio::buffer(data.data(), data.size()), asio::redirect_error(asio::use_awaitable, ec));
    // Cleared so that a read started afterwards can wait on a silent peer without limit.
    if (!ec) beast::get_lowest_layer(ws_).expires_never();
    // A completed write still reports false once the read loop has ended.
    co_return !ec && !peer_gone_;
}

asio::awaitable<void> HubSocket::close_lagged(std::chrono::milliseconds bound) {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).expires_after(bound);
    co_await ws_.async_close(websocket::close_reason{}, asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> HubSocket::read_until_closed() {
    beast::flat_buffer buffer;
    for (;;) {
        beast::error_code ec;
        co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        if (on_message_) on_message_(ws_.got_text(), buffer);
        buffer.consume(buffer.size());
    }
    // Set before wake(), so whoever it wakes already sees the flag.
    peer_gone_ = true;
    wake();
}

}  // namespace qivo::game
