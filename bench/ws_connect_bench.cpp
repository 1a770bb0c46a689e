// Reading from a loopback WebSocket server: `WsConnection::read()` (one
// asynchronous read kept pending across calls) against a plain synchronous
// Beast read loop on the same server, for 1 MiB and 200-byte messages.
#include <benchmark/benchmark.h>

#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <string>

#include "streaming/clients/ws_connect.hpp"
#include "support/ws_peer.hpp"

namespace {

namespace net = boost::asio;
namespace websocket = boost::beast::websocket;

// Sends messages of the size the client asks for until the client goes away.
void flood(qivo::testing::WsPeerSession& session) {
    auto ask = session.read();
    if (!ask) return;
    std::string message(std::stoul(ask->data), 'm');
    while (session.send_text(message)) {
    }
}

void BM_WsConnectionRead(benchmark::State& state) {
    qivo::testing::WsPeer peer(flood);
    auto ws = qivo::streaming::chat::ws_connect(peer.url());
    if (!ws || !ws->send_text(std::to_string(state.range(0)))) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        auto event = ws->read();
        if (event.kind != qivo::streaming::chat::WsEventKind::Text) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(event.data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetItemsProcessed(state.iterations());
}

void BM_BeastSyncRead(benchmark::State& state) {
    qivo::testing::WsPeer peer(flood);
    net::io_context io;
    websocket::stream<net::ip::tcp::socket> ws(io);
    boost::system::error_code ec;
    ws.next_layer().connect({net::ip::make_address("127.0.0.1"), peer.port()}, ec);
    if (!ec) ws.handshake("127.0.0.1", "/", ec);
    if (!ec) ws.write(net::buffer(std::to_string(state.range(0))), ec);
    if (ec) {
        state.SkipWithError("no connection");
        return;
    }
    boost::beast::flat_buffer buffer;
    for (auto _ : state) {
        ws.read(buffer, ec);
        if (ec) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data().data());
        buffer.consume(buffer.size());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetItemsProcessed(state.iterations());
    ws.next_layer().close(ec);
}

BENCHMARK(BM_WsConnectionRead)->Arg(1 << 20)->Arg(200)->UseRealTime();
BENCHMARK(BM_BeastSyncRead)->Arg(1 << 20)->Arg(200)->UseRealTime();

}  // namespace
