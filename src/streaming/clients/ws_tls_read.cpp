/*
 * Instantiates the TLS kind's read step alone, apart from its other connection steps.
 */
#include "streaming/clients/ws_stream_io.hpp"

#include <boost/beast/ssl/ssl_stream.hpp>

namespace qivo::streaming::chat {

using TlsImpl = StreamImpl<beast::ssl_stream<net::ip::tcp::socket>>;

template void TlsImpl::start_read();

}  // namespace qivo::streaming::chat
