/*
 * Reads messages until the first error, hands each to the callback, then marks the peer gone and
 * wakes the waiting side.
 */
#include "game/hub_socket.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "game/hub_stream.hpp"

namespace qivo::game {

namespace asio = boost::asio;
namespace beast = boost::beast;

asio::awaitable<void> HubSocket::read_until_closed() {
    beast::flat_buffer buffer;
    HubWs& ws = stream_->ws;
    for (;;) {
        beast::error_code ec;
        co_await ws.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        if (on_message_) {
            const auto bytes = buffer.cdata();
            // The view points into the buffer, so it is good only until the consume below.
            on_message_(ws.got_text(), std::string_view(static_cast<const char*>(bytes.data()), bytes.size()));
        }
        // Otherwise the next message would be appended to this one.
        buffer.consume(buffer.size());
    }
    peer_gone_ = true;
    wake();
}

}  // namespace qivo::game
