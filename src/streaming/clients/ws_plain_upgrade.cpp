/*
 * Explicitly instantiates the plain TCP handshake starter, which open_stream runs after attaching
 * the socket.
 */
#include "streaming/clients/ws_stream_io.hpp"

namespace qivo::streaming::chat {

using PlainImpl = StreamImpl<net::ip::tcp::socket>;

template void PlainImpl::start_upgrade(const std::string& host, const std::string& target, StepDone done);

}  // namespace qivo::streaming::chat
