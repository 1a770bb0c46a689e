/*
 * Explicitly instantiates the operations that start reads, writes and closes on a plain TCP
 * stream.
 */
#include "streaming/clients/ws_stream_io.hpp"

namespace qivo::streaming::chat {

using PlainImpl = StreamImpl<net::ip::tcp::socket>;

template void PlainImpl::start_read();
template void PlainImpl::start_write(Frame frame);
template void PlainImpl::start_close();

}  // namespace qivo::streaming::chat
