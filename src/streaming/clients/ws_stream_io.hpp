#pragma once
// The WebSocket handshake, reads, writes and close of a connection of either
// stream kind; each kind instantiates them in files of its own.
#include "streaming/clients/ws_stream.hpp"

namespace qivo::streaming::chat {

template <class NextLayer>
void StreamImpl<NextLayer>::start_upgrade(const std::string& host, const std::string& target, StepDone done) {
    ws->async_handshake(host, target, done);
}

template <class NextLayer>
void StreamImpl<NextLayer>::start_read() {
    ws->async_read(buffer, [this](error_code ec, std::size_t) { on_read(ec, ws->got_binary(), ws->reason()); });
}

template <class NextLayer>
void StreamImpl<NextLayer>::start_write(Frame frame) {
    auto done = [this](error_code ec, std::size_t = 0) { write_result = ec; };
    if (frame == Frame::Ping) {
        ws->async_ping(websocket::ping_data(write_data), done);
        return;
    }
    ws->binary(frame == Frame::Binary);
    ws->async_write(net::buffer(write_data), done);
}

template <class NextLayer>
void StreamImpl<NextLayer>::start_close() {
    ws->async_close(websocket::close_reason{}, [this](error_code ec) { write_result = ec; });
}

}  // namespace qivo::streaming::chat
