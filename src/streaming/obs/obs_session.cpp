// One overlay page socket: the snapshot first, then every overlay message.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/hub_socket.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "streaming/obs/obs_routes.hpp"

namespace qivo::streaming::obs {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// The value goes out as bare decimal text: a count of 3 is emitted as "3".
void emit_count(app::App& app, std::string_view event, std::uint64_t value) {
    (void)app.shell().emit(event, std::to_string(value));
}

// Takes one from a counter, never below 0; the value read after.
std::uint64_t count_down(std::atomic<std::uint64_t>& counter) {
    std::uint64_t v = counter.load();
    // A failed exchange reloads v, so the zero test runs again on the fresh value. If two sessions
    // count down from 1 at once, one stores 0 and the other then sees 0 and stops; a plain
    // decrement would wrap round to the largest 64-bit number.
    while (v > 0 && !counter.compare_exchange_weak(v, v - 1)) {
    }
    return counter.load();
}

class ObsSession : public game::HubSocket, public std::enable_shared_from_this<ObsSession> {
public:
    ObsSession(app::App& app, std::shared_ptr<ObsHub> hub, game::SocketSlot slot, bool preview,
               std::uint64_t token_era, game::HubStreamPtr stream)
        : HubSocket(std::move(stream)),
          app_(app),
          hub_(std::move(hub)),
          slot_(std::move(slot)),
          preview_(preview),
          token_era_(token_era) {}

    void start() {
        // The shared_ptr in the lambda keeps the session alive until run() takes its own. The
        // session must already be owned by a shared_ptr here, or shared_from_this() throws.
        asio::co_spawn(executor(), [self = shared_from_this()] { return self->run(); }, asio::detached);
    }

private:
    // Both counters go up before the open and come down after it, whether the open succeeded or
    // not, so they stay balanced. A preview page counts as a client but not as a source.
    asio::awaitable<void> run() {
        auto self = shared_from_this();
        const std::uint64_t clients = ++hub_->client_count;
        emit_count(app_, "obs:client_count", clients);
        if (!preview_) emit_count(app_, "obs:source_count", ++hub_->source_count);

        const bool opened = co_await open_for_token(hub_->token, token_era_, weak_from_this(), kObsPageMessageMax);
        if (opened) co_await serve();

        close_socket();
        emit_count(app_, "obs:client_count", count_down(hub_->client_count));
        if (!preview_) emit_count(app_, "obs:source_count", count_down(hub_->source_count));
    }

    asio::awaitable<void> serve() {
        app::App& app = app_;
        const std::function<std::string()> make = [&app] {
            // The replace handler turns invalid UTF-8 into the replacement character; the default
            // handler would throw and the page would get no snapshot.
            return obs_envelope("snapshot", build_obs_snapshot(app).dump(-1, ' ', false, json::error_handler_t::replace));
        };
        std::string snapshot = co_await text_from_pool(app_, "obs", make);
        // On a failed write control goes back to run(), which closes the socket and takes the
        // counts down; nothing has been subscribed yet.
        if (!co_await write(snapshot, hub_->write_bound)) co_return;

        // Only now: what was broadcast while the snapshot was built is not
        // this page's.
        ObsChannel::Receiver receiver = hub_->channel.subscribe();
        start_reading(shared_from_this(), nullptr);
        const std::weak_ptr<ObsSession> weak = weak_from_this();
        const auto pick = [](const std::string& text) { return &text; };
        co_await relay(receiver, weak, hub_->write_bound, pick);
    }

    app::App& app_;
    std::shared_ptr<ObsHub> hub_;
    game::SocketSlot slot_;
    const bool preview_;
    const std::uint64_t token_era_;
};

}  // namespace

void run_obs_client_session(app::App& app, std::shared_ptr<ObsHub> hub, bool preview, std::uint64_t token_era,
                            std::shared_ptr<game::WsUpgrade> up) {
    auto taken = game::session_socket(app, up, hub, hub->sockets, kObsMaxSessions);
    // Without a slot no session is made and no counter has moved.
    if (!taken) return;
    // The hub is moved only now because session_socket above still uses it. Once start() returns,
    // the spawned coroutine holds the session.
    std::make_shared<ObsSession>(app, std::move(hub), std::move(taken->slot), preview, token_era,
                                 std::move(taken->stream))
        ->start();
}

}  // namespace qivo::streaming::obs
