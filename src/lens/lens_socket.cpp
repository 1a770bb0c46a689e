/*
 * Runs the WebSocket sessions of the lens pages and of the viewers that watch the relay pictures.
 * A session takes a slot, opens with the token era it was admitted under, adds itself to the hub's
 * counters, and then passes on what arrives on its hub channel until the peer or the channel ends.
 * After that it closes the socket and takes its counts back. Sessions own themselves: the running
 * coroutine holds the shared pointer, and the hub is shared between them.
 */
#include "lens/lens_socket.hpp"

#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include "game/hub_socket.hpp"

#include "app/app.hpp"
#include "core/panic.hpp"
#include "core/token.hpp"
#include "lens/lens_hub.hpp"
#include "lens/vcam.hpp"

namespace qivo::lens {

namespace asio = boost::asio;

namespace {

// One message per frame on the lens sockets: the picture's bytes go out in
// one gather write behind a small header, rather than cut into 4 KB frames
// (a write each) again for every viewer.
constexpr bool kLensAutoFragment = false;

class PageSession : public game::HubSocket, public std::enable_shared_from_this<PageSession> {
public:
    PageSession(app::App& app, std::shared_ptr<LensHub> hub, game::SocketSlot slot, LensPageParams params,
                game::HubStreamPtr stream)
        : HubSocket(std::move(stream)),
          app_(app),
          hub_(std::move(hub)),
          slot_(std::move(slot)),
          p_(std::move(params)) {}

    // The session must already be owned by a shared_ptr, as shared_from_this() throws otherwise;
    // it therefore cannot be called from the constructor.
    void start() {
        asio::co_spawn(executor(), [self = shared_from_this()] { return self->run(); }, asio::detached);
    }

private:
    asio::awaitable<void> run() {
        // Keeps the session alive in the coroutine's frame until the counts have been taken back,
        // even when nobody else holds it any more.
        auto self = shared_from_this();
        const bool opened =
            co_await open_for_token(hub_->token, p_.token_era, weak_from_this(), LENS_WS_MAX_MESSAGE, kLensAutoFragment);
        // Nothing has been counted or registered yet, so there is nothing to undo.
        if (!opened) co_return;
        LensHub& hub = *hub_;
        const bool popout = p_.role == "popout";
        // What is raised from here on needs its counterpart after serve(), under the same
        // condition. A remote relay source that is neither a preview nor a pop-out raises clients,
        // relay_sources and remote_clients. A pop-out is left out of the first count, and
        // count_page_out gets the same flags to match.
        if (!popout) ++(p_.preview_like ? hub.previews : hub.clients);
        emit_lens_clients(hub, app_);
        if (p_.camera_source) ++hub.vcam_pages;
        if (p_.relay_source) {
            ++hub.relay_sources;
            emit_lens_relay(hub, app_);
        }
        if (p_.remote) {
            ++hub.remote_clients;
            emit_lens_clients(hub, app_);
        }
        // The number goes back to unregister_lens_page together with the page id, so that this
        // connection can be told from another one under the same id.
        const std::uint64_t connection = register_lens_page(hub, p_.page_id, p_.role, p_.remote);
        emit_lens_pages(hub, app_);

        co_await serve();

        close_socket();
        count_page_out(hub, app_, p_.preview_like, popout);
        if (p_.camera_source) saturating_decrement(hub.vcam_pages);
        if (p_.relay_source) {
            saturating_decrement(hub.relay_sources);
            emit_lens_relay(hub, app_);
        }
        if (p_.remote) {
            saturating_decrement(hub.remote_clients);
            emit_lens_clients(hub, app_);
        }
        unregister_lens_page(hub, p_.page_id, connection);
        emit_lens_pages(hub, app_);
    }

    asio::awaitable<void> serve() {
        // Subscribed before the snapshot is built: what is pushed meanwhile
        // follows the snapshot rather than being lost between the two.
        LensHub::PageChannel::Receiver receiver = hub_->page_channel.subscribe();
        app::App& app = app_;
        // Captures the app and a shared pointer to the hub rather than the session, so building
        // the text does not touch the session's members.
        const std::function<std::string()> make = [&app, hub = hub_] { return lens_page_snapshot_text(app, *hub); };
        std::string snapshot = co_await text_from_pool(app_, "lens", make);
        if (!co_await write(snapshot, hub_->write_bound)) co_return;
        // Reading starts only after the snapshot was written, so no message is handled from a page
        // that has not been sent its starting state.
        start_reading(shared_from_this(), [this](bool text, std::string_view data) { on_frame(text, data); });
        const std::weak_ptr<PageSession> weak = weak_from_this();
        // Gives null for a message meant for another page. With target "a", page "b" gets null and
        // page "a" the text; a message without a target goes to both. The pointer refers into the
        // message and is valid only as long as that is.
        const auto pick = [this](const PageBroadcast& m) {
            return m.target && *m.target != p_.page_id ? nullptr : &m.text;
        };
        co_await relay(receiver, weak, hub_->write_bound, pick);
    }

    void on_frame(bool text, std::string_view data) {
        // Tested for each frame and not just at opening, as the token can change while the socket
        // stays open.
        if (!token_current()) return;
        if (text) {
            run_guarded("lens", [&] {
                handle_page_message(app_, *hub_, data, p_.page_id, p_.preview_like, p_.camera_source,
                                    p_.relay_source);
            });
        } else if (p_.camera_source) {
            // The camera role comes first: a page that is both camera and relay source feeds only
            // the camera. Binary frames from a page with neither role are ignored. The bytes are
            // copied, as data is only a view.
            push_vcam_frame(app_, std::string(data));
        } else if (p_.relay_source) {
            broadcast_relay_frame(*hub_, std::string(data));
        }
    }

    app::App& app_;
    std::shared_ptr<LensHub> hub_;
    game::SocketSlot slot_;
    LensPageParams p_;
};

class ViewerSession : public game::HubSocket, public std::enable_shared_from_this<ViewerSession> {
public:
    ViewerSession(app::App& app, std::shared_ptr<LensHub> hub, game::SocketSlot slot, game::HubStreamPtr stream,
                  std::uint64_t token_era)
        : HubSocket(std::move(stream)), app_(app), hub_(std::move(hub)), slot_(std::move(slot)), token_era_(token_era) {}

    void start() {
        asio::co_spawn(executor(), [self = shared_from_this()] { return self->run(); }, asio::detached);
    }

private:
    asio::awaitable<void> run() {
        auto self = shared_from_this();
        const bool opened =
            co_await open_for_token(hub_->token, token_era_, weak_from_this(), LENS_WS_MAX_MESSAGE, kLensAutoFragment);
        if (!opened) co_return;
        ++hub_->viewers;
        emit_lens_relay(*hub_, app_);
        {
            // The inner block ends the subscription before the socket is closed and the viewer is
            // counted out.
            LensHub::RelayChannel::Receiver receiver = hub_->relay_channel.subscribe();
            // No handler, because a viewer has nothing to say. Reading still goes on, since a
            // WebSocket notices the other side's close only while it reads.
            start_reading(self, nullptr);
            co_await forward(receiver);
        }
        close_socket();
        saturating_decrement(hub_->viewers);
        emit_lens_relay(*hub_, app_);
    }

    // A slow viewer skips pictures: once a write is done it gets the newest
    // one, so it never holds more than the one being written. A viewer that
    // stops reading is dropped when its write makes no progress for the
    // write bound, and one that fell a whole channel of pictures behind
    // while one was written is closed (it reconnects and starts afresh).
    asio::awaitable<void> forward(LensHub::RelayChannel::Receiver& receiver) {
        const std::weak_ptr<ViewerSession> weak = weak_from_this();
        for (;;) {
            // Empties the channel before writing: with pictures 5, 6 and 7 queued, each replaces
            // the one before and only 7 is sent. If the channel turns out closed, the session ends
            // without sending the picture it holds.
            LensHub::RelayChannel::Ptr newest;
            for (;;) {
                auto got = receiver.try_receive();
                if (got.is_empty()) break;
                if (got.is_closed()) co_return;
                if (got.is_lagged()) {
                    // Let go before the wait for the close, so a stalled viewer does not keep a
                    // picture in memory meanwhile.
                    newest.reset();
                    co_await close_lagged(hub_->write_bound);
                    co_return;
                }
                if (got.is_message()) newest = std::move(got.message);
            }
            if (newest) {
                if (!co_await write(*newest, hub_->write_bound, false)) co_return;
                // Back to emptying the channel without waiting, as newer pictures may have come in
                // during the write.
                continue;
            }
            // Checked before the wait, so as not to wait for a viewer already gone, and again
            // after it, as the viewer may have left in the meantime.
            if (peer_gone_) co_return;
            co_await wait_for(receiver, weak);
            if (peer_gone_) co_return;
        }
    }

    app::App& app_;
    std::shared_ptr<LensHub> hub_;
    // Not used by the code here but held as long as the session, so the place stays taken until
    // the session is destroyed.
    game::SocketSlot slot_;
    const std::uint64_t token_era_;
};

}  // namespace

void serve_lens_page_socket(app::App& app, std::shared_ptr<LensHub> hub, std::shared_ptr<game::WsUpgrade> up,
                            LensPageParams params) {
    // A page that names no id gets a random one, so that messages with a target can tell it from
    // other unnamed pages. If the random source fails, the upgrade is answered with 500 before a
    // slot is taken.
    if (params.page_id.empty()) {
        auto fresh = new_random_token();
        if (!fresh) return game::answer_upgrade_plain(std::move(up), game::HttpResponse::empty(500));
        params.page_id = std::move(*fresh);
    }
    auto taken = game::session_socket(app, up, hub, hub->page_sockets, LENS_MAX_PAGE_SESSIONS);
    if (!taken) return;
    // The hub is moved only here, after its last use above. The temporary pointer ends with this
    // statement, and from then on the coroutine begun by start() keeps the session alive.
    std::make_shared<PageSession>(app, std::move(hub), std::move(taken->slot), std::move(params),
                                  std::move(taken->stream))
        ->start();
}

void serve_lens_viewer(app::App& app, std::shared_ptr<LensHub> hub, std::shared_ptr<game::WsUpgrade> up,
                       std::uint64_t token_era) {
    // Viewers draw on their own set of places with its own limit, so many viewers do not use up
    // the places of the pages.
    auto taken = game::session_socket(app, up, hub, hub->viewer_sockets, LENS_MAX_VIEWERS);
    if (!taken) return;
    std::make_shared<ViewerSession>(app, std::move(hub), std::move(taken->slot), std::move(taken->stream),
                                    token_era)
        ->start();
}

}  // namespace qivo::lens
