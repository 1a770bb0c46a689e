/*
 * Opens a WebSocket over plain TCP; with no TLS step, the callback only attaches the connected
 * socket and always succeeds.
 */
#include "streaming/clients/ws_stream.hpp"

namespace qivo::streaming::chat {

using PlainImpl = StreamImpl<net::ip::tcp::socket>;

std::optional<WsConnection> open_plain(const WsUrl& url, WsOptions options) {
    return open_stream<PlainImpl>(url, std::move(options), [](PlainImpl& impl, app::TcpSocket socket, SteadyTime) {
        impl.attach(std::move(socket));
        return true;
    });
}

}  // namespace qivo::streaming::chat
