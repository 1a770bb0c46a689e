#include "streaming/hub/deck_session.hpp"

#include <functional>
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include "game/hub_socket.hpp"

#include <boost/asio/post.hpp>

#include "app/app.hpp"
#include "core/panic.hpp"
#include "streaming/hub/deck_hub.hpp"
#include "streaming/hub/deck_routes.hpp"

namespace qivo::streaming::hub {

namespace asio = boost::asio;

namespace {

class DeckSession : public game::HubSocket, public std::enable_shared_from_this<DeckSession> {
public:
    DeckSession(app::App& app, std::shared_ptr<DeckHub> hub, game::SocketSlot slot, std::uint64_t token_era,
                std::string device_id, std::string name, game::HubStreamPtr stream)
        : HubSocket(std::move(stream)),
          app_(app),
          hub_(std::move(hub)),
          slot_(std::move(slot)),
          token_era_(token_era),
          device_id_(std::move(device_id)),
          name_(std::move(name)) {}

    void start() {
        asio::co_spawn(executor(), [self = shared_from_this()] { return self->run(); }, asio::detached);
    }

private:
    asio::awaitable<void> run() {
        auto self = shared_from_this();
        const bool opened = co_await open_for_token(hub_->token, token_era_, weak_from_this(), kDeckMaxDeviceMessage);
        if (opened) {
            co_await serve();
            deck_hub_unregister_device(*hub_, device_id_, connection_);
            emit_deck_devices(app_, *hub_);
        }
        close_socket();
    }

    asio::awaitable<void> serve() {
        // Subscribed before the layout is asked for: the front end's answer
        // follows the snapshot instead of being lost before it.
        DeckChannel::Receiver receiver = hub_->outbound.subscribe();
        // Listed only once subscribed, so an approval given as soon as the
        // device shows up in the front end's list reaches it.
        // A device nobody approved may be closed to make room for a newer one.
        // It holds only a weak reference: the hub may keep it past the
        // session and its runtime, which must then be left alone.
        auto close = [weak = weak_from_this()] {
            if (auto self = weak.lock())
                asio::post(self->executor(), [weak] {
                    if (auto alive = weak.lock()) alive->close_socket();
                });
        };
        connection_ = deck_hub_register_device(*hub_, device_id_, name_, close);
        emit_deck_devices(app_, *hub_);
        (void)app_.shell().emit(kDeckConfigRequestEvent, "null");
        const bool approved = deck_hub_is_approved(*hub_, device_id_);
        app::App& app = app_;
        const std::function<std::string()> make = [&app, approved] { return deck_snapshot_text(app, approved); };
        std::string snapshot = co_await text_from_pool(app_, "deck", make);
        if (!co_await write(snapshot, hub_->write_bound)) co_return;
        start_reading(shared_from_this(), [this](bool text, std::string_view message) {
            if (!text || !token_current()) return;
            run_guarded("deck", [&] { handle_device_message(app_, *hub_, device_id_, message); });
        });
        const std::weak_ptr<DeckSession> weak = weak_from_this();
        const auto pick = [this](const DeckOutbound& item) {
            return deck_item_is_for(*hub_, device_id_, item) ? &item.text : nullptr;
        };
        co_await relay(receiver, weak, hub_->write_bound, pick);
    }

    app::App& app_;
    std::shared_ptr<DeckHub> hub_;
    game::SocketSlot slot_;
    const std::uint64_t token_era_;
    const std::string device_id_;
    const std::string name_;
    std::uint64_t connection_ = 0;
};

}  // namespace

void serve_deck_device(app::App& app, const std::shared_ptr<DeckHub>& hub, std::shared_ptr<game::WsUpgrade>& up,
                       std::uint64_t token_era, std::string device_id, std::string name) {
    auto taken = game::session_socket(app, up, hub, hub->sockets, kDeckMaxConnections);
    if (!taken) return;
    std::make_shared<DeckSession>(app, hub, std::move(taken->slot), token_era, std::move(device_id), std::move(name),
                                  std::move(taken->stream))
        ->start();
}

}  // namespace qivo::streaming::hub
