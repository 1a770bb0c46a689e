// The lens socket on the real local server (127.0.0.1): a 200 KB relay
// picture to 1 and to 16 viewers (the per-viewer cost at 16 should stay
// within 1.5x of the one at 1), and a 3,690,496-byte camera page message
// into push_vcam_frame next to a plain WebSocket server's read of the same
// message from the same client (within 1.5x).
#include <benchmark/benchmark.h>

#include <utility>
// utility before Asio: Boost 1.74 misses it.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_socket.hpp"
#include "lens/vcam.hpp"
#include "lens/vcam_engine.hpp"
#include "platform/headless/headless_shell.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace {

using namespace qivo;
using streaming::chat::WsConnection;
using streaming::chat::WsEventKind;

class LensServer {
public:
    LensServer() {
        auto fd = game::bind_listener("127.0.0.1", 0);
        port_ = *game::local_port(*fd);
        app_.states().put(std::make_shared<game::GsiShared>("gsi", port_, false));
        app_.states().put(hub_);
        app_.states().put(vcam_);
        app_.states().put(streaming::engine::streaming_state_new());
        game::ServerLoop loop;
        loop.listening_fd = *fd;
        loop.build_router = [this] { return lens::lens_routes(app_, hub_); };
        loop.bind_address = [this] { return std::make_pair(std::string("127.0.0.1"), port_); };
        loop.rebind = &rebind_;
        loop.clock = &clock_;
        server_ = std::jthread([loop = std::move(loop)](std::stop_token stop) mutable {
            (void)game::run_server_loop(std::move(loop), stop);
        });
    }
    ~LensServer() {
        server_.request_stop();
        server_.join();
        app_.shutdown();
    }
    std::optional<WsConnection> open(const std::string& query) {
        return streaming::chat::ws_connect("ws://127.0.0.1:" + std::to_string(port_) + "/lens/ws?token=tok" + query);
    }

    platform::HeadlessShell shell_;
    app::App app_{shell_, web::AppContext{}};
    ManualClock clock_;
    std::shared_ptr<lens::LensHub> hub_ = lens::new_lens_hub("tok", false, clock_);
    std::shared_ptr<lens::VcamEngine> vcam_ = std::make_shared<lens::VcamEngine>();
    game::RebindNotifier rebind_;
    std::uint16_t port_ = 0;
    std::jthread server_;
};

bool read_binary(WsConnection& ws) {
    for (;;) {
        auto ev = ws.read();
        if (ev.kind == WsEventKind::Binary) return true;
        if (ev.kind != WsEventKind::Ping && ev.kind != WsEventKind::Pong && ev.kind != WsEventKind::Text) return false;
    }
}

// Per viewer: the time for one picture to reach every viewer, divided by
// the number of viewers.
void BM_RelayPictureToViewers(benchmark::State& state) {
    LensServer server;
    std::vector<WsConnection> viewers;
    for (int i = 0; i < state.range(0); ++i) {
        auto ws = server.open("&view=1");
        if (!ws) {
            state.SkipWithError("no viewer connection");
            return;
        }
        viewers.push_back(std::move(*ws));
    }
    while (server.hub_->relay_channel.subscriber_count() != viewers.size()) std::this_thread::yield();
    const std::string picture(200 * 1024, '\x5a');
    for (auto _ : state) {
        lens::broadcast_relay_frame(*server.hub_, picture);
        for (auto& v : viewers)
            if (!read_binary(v)) {
                state.SkipWithError("viewer lost");
                return;
            }
    }
    state.counters["per_viewer"] = benchmark::Counter(static_cast<double>(state.iterations() * viewers.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RelayPictureToViewers)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One largest camera message, sent by the page and handed to the camera.
void BM_VcamMessageIntoPush(benchmark::State& state) {
    LensServer server;
    auto page = server.open("&vcam=1");
    if (!page || page->read().kind != WsEventKind::Text) {
        state.SkipWithError("no page connection");
        return;
    }
    std::string frame(lens::LENS_WS_MAX_MESSAGE, '\x11');
    frame.replace(0, 3, "\xFF\xD8\xFF");  // begins as a JPEG, which the camera keeps
    for (auto _ : state) {
        (void)page->send_binary(frame);
        while (!lens::take_vcam_frame(*server.vcam_, 0)) std::this_thread::yield();
    }
}
BENCHMARK(BM_VcamMessageIntoPush)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same message, sent the same way, read by a plain WebSocket server
// (Beast on 127.0.0.1, the same limit, no lens code): the baseline of the
// camera page's message.
void BM_PlainWebSocketRead(benchmark::State& state) {
    namespace net = boost::asio;
    namespace websocket = boost::beast::websocket;
    net::io_context io;
    net::ip::tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
    const auto port = acceptor.local_endpoint().port();
    std::atomic<std::uint64_t> read{0};
    std::jthread server([&] {
        websocket::stream<net::ip::tcp::socket> ws(io);
        acceptor.accept(ws.next_layer());
        ws.read_message_max(lens::LENS_WS_MAX_MESSAGE);
        boost::beast::error_code ec;
        ws.accept(ec);
        boost::beast::flat_buffer buffer;
        while (!ec) {
            ws.read(buffer, ec);
            if (ec) break;
            std::string message = boost::beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            benchmark::DoNotOptimize(message.data());
            ++read;
        }
    });
    auto client = streaming::chat::ws_connect("ws://127.0.0.1:" + std::to_string(port) + "/");
    if (!client) {
        // Wakes the server's accept so its thread ends.
        net::ip::tcp::socket wake(io);
        boost::system::error_code ignored;
        wake.connect({net::ip::make_address("127.0.0.1"), port}, ignored);
        state.SkipWithError("no connection");
        return;
    }
    const std::string frame(lens::LENS_WS_MAX_MESSAGE, '\x11');
    std::uint64_t seen = 0;
    for (auto _ : state) {
        (void)client->send_binary(frame);
        ++seen;
        while (read.load() != seen) std::this_thread::yield();
    }
    client.reset();
}
BENCHMARK(BM_PlainWebSocketRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
