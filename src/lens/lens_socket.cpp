#include "lens/lens_socket.hpp"

#include <algorithm>
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "core/panic.hpp"
#include "core/text.hpp"
#include "core/token.hpp"
#include "game/hub_socket.hpp"
#include "lens/lens_hub.hpp"
#include "lens/vcam.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/lens_catalog.hpp"

namespace qivo::lens {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

bool is_lens_loopback_peer(std::string_view peer) {
    if (peer == "::1") return true;
    // Dotted IPv4 only: "127." then three more numbers.
    if (!peer.starts_with("127.")) return false;
    int dots = 0;
    for (char c : peer) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

LensPageParams lens_page_params(const LensWsQuery& q, std::string_view peer) {
    const bool loopback = is_lens_loopback_peer(peer);
    const bool popout = query_flag(q.popout);
    const bool preview = query_flag(q.preview);
    const bool vcam = query_flag(q.vcam) && loopback;
    const bool relay = query_flag(q.relay) && loopback;
    LensPageParams p;
    p.role = popout ? "popout" : preview ? "preview" : vcam ? "vcam" : relay ? "relay" : "obs";
    p.preview_like = popout || preview;
    p.camera_source = vcam;
    p.relay_source = relay && !vcam;
    p.remote = !p.preview_like && !loopback;
    if (!q.page.empty() && q.page.size() <= LENS_PAGE_ID_MAX) p.page_id = q.page;
    return p;
}

std::vector<std::string> normalize_camera_labels(const std::vector<std::string>& labels) {
    std::vector<std::string> out;
    for (const auto& raw : labels) {
        std::string_view label = trim_ws(raw);
        if (label.empty()) continue;
        // Cut after 128 scalar values (the text is valid UTF-8: it came from JSON).
        std::size_t chars = 0, end = 0;
        for (; end < label.size(); ++end) {
            if ((static_cast<unsigned char>(label[end]) & 0xC0) != 0x80) {
                if (chars == LENS_CAMERA_LABEL_CHARS) break;
                ++chars;
            }
        }
        std::string cut(label.substr(0, end));
        if (std::find(out.begin(), out.end(), cut) != out.end()) continue;
        out.push_back(std::move(cut));
        if (out.size() == LENS_CAMERA_LABELS_MAX) break;
    }
    return out;
}

namespace {

void emit_lens_pages(const LensHub& hub, app::App& app) {
    (void)app.shell().emit("lens:pages", write_json_text(list_lens_pages(hub)));
}

void emit_lens_status(app::App& app, const std::optional<LensPageStatus>& status) {
    (void)app.shell().emit("lens:status", status ? write_json_text(*status) : std::string("null"));
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void handle_page_message(app::App& app, LensHub& hub, std::string_view text, std::string_view page_id,
                         bool preview_like, bool camera_source, bool relay_source) {
    auto msg = parse_page_msg(text);
    if (!msg) return;
    std::visit(
        Overloaded{
            [&](const LensPageStatus& status) {
                set_lens_page_status(hub, page_id, status);
                if (camera_source) set_vcam_page_status(app, status.state, status.error ? status.error : status.detail);
                if (!preview_like || hub.clients.load() == 0) {
                    set_lens_last_status(hub, status);
                    emit_lens_status(app, status);
                }
            },
            [&](const CatalogPayload& catalog) { sync_lens_catalog(app, catalog.entries); },
            [&](const AppliedPayload& applied) {
                resolve_pending_apply(hub, applied.nonce, ApplyAck{applied.ok, applied.error}, preview_like);
            },
            [&](const LensConsent& consent) {
                if (consent.content_hash.empty() || consent.accepted_at <= 0) return;
                (void)offer_and_save_lens_consent(app, hub, consent);
            },
            [&](const LatencyPayload& latency) {
                if (preview_like || !latency.cam_ms) return;
                record_lens_latency(hub, camera_source ? 0 : relay_source ? 2 : 1, *latency.cam_ms);
            },
            [&](const CamerasPayload& cameras) {
                if (set_lens_page_cameras(hub, page_id, normalize_camera_labels(cameras.labels)))
                    emit_lens_pages(hub, app);
            },
            [](const PagePing&) {},
        },
        *msg);
}

void count_page_out(LensHub& hub, app::App& app, bool preview_like, bool popout) {
    if (popout) {
        emit_lens_clients(hub, app);
        return;
    }
    if (preview_like) {
        saturating_decrement(hub.previews);
        if (hub.clients.load() > 0 || hub.previews.load() > 0) {
            emit_lens_clients(hub, app);
            return;
        }
    } else {
        saturating_decrement(hub.clients);
        if (hub.clients.load() > 0) {
            emit_lens_clients(hub, app);
            return;
        }
        fail_pending_applies(hub, "lens page disconnected");
    }
    set_lens_last_status(hub, std::nullopt);
    emit_lens_clients(hub, app);
    emit_lens_status(app, std::nullopt);
}

namespace {

using Ws = websocket::stream<beast::tcp_stream>;

// The snapshot a page receives first.
std::string page_snapshot_text(app::App& app, const LensHub& hub) {
    const auto config = streaming::engine::engine_effective_config(app);
    json catalog = json::array();
    for (const auto& entry : load_lens_catalog(app)) catalog.push_back(to_json_value(entry));
    auto token = app::runtime_key(app::kCameraKitTokenKey);
    auto consent = lens_consent(hub);
    json payload = json::object();
    payload["cameraKitToken"] = token ? std::string(*token) : std::string();
    payload["catalog"] = std::move(catalog);
    payload["conf"] = to_json_value(config.lenses);
    payload["consent"] = consent ? to_json_value(*consent) : json(nullptr);
    payload["paused"] = config.lenses.camera_paused;
    json message = json::object();
    message["payload"] = std::move(payload);
    message["type"] = "snapshot";
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One message per frame on the lens sockets: the picture's bytes go out in
// one gather write behind a small header, rather than cut into 4 KB frames
// (a write each) again for every viewer.
constexpr bool kLensAutoFragment = false;

class PageSession : public game::HubSocket, public std::enable_shared_from_this<PageSession> {
public:
    PageSession(app::App& app, std::shared_ptr<LensHub> hub, game::SocketSlot slot, LensPageParams params,
                tcp::socket socket, beast::http::request<beast::http::string_body> request)
        : HubSocket(std::move(socket), std::move(request)),
          app_(app),
          hub_(std::move(hub)),
          slot_(std::move(slot)),
          p_(std::move(params)) {}

    void start() {
        asio::co_spawn(ws_.get_executor(), [self = shared_from_this()] { return self->run(); }, asio::detached);
    }

private:
    asio::awaitable<void> run() {
        auto self = shared_from_this();
        if (!co_await accept(LENS_WS_MAX_MESSAGE, kLensAutoFragment)) {
            close_socket();
            co_return;
        }
        LensHub& hub = *hub_;
        const bool popout = p_.role == "popout";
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
        const std::function<std::string()> make = [&app, hub = hub_] { return page_snapshot_text(app, *hub); };
        std::string snapshot = co_await text_from_pool(app_, "lens", make);
        if (!co_await write(snapshot, hub_->write_bound)) co_return;
        start_reading(shared_from_this(), [this](bool text, const beast::flat_buffer& data) { on_frame(text, data); });
        const std::weak_ptr<PageSession> weak = weak_from_this();
        const auto pick = [this](const PageBroadcast& m) {
            return m.target && *m.target != p_.page_id ? nullptr : &m.text;
        };
        co_await relay(receiver, weak, hub_->write_bound, pick);
    }

    void on_frame(bool text, const beast::flat_buffer& data) {
        if (text) {
            const std::string message = beast::buffers_to_string(data.data());
            run_guarded("lens", [&] {
                handle_page_message(app_, *hub_, message, p_.page_id, p_.preview_like, p_.camera_source,
                                    p_.relay_source);
            });
        } else if (p_.camera_source) {
            push_vcam_frame(app_, beast::buffers_to_string(data.data()));
        } else if (p_.relay_source) {
            broadcast_relay_frame(*hub_, beast::buffers_to_string(data.data()));
        }
    }

    app::App& app_;
    std::shared_ptr<LensHub> hub_;
    game::SocketSlot slot_;
    LensPageParams p_;
};

class ViewerSession : public game::HubSocket, public std::enable_shared_from_this<ViewerSession> {
public:
    ViewerSession(app::App& app, std::shared_ptr<LensHub> hub, game::SocketSlot slot, tcp::socket socket,
                  beast::http::request<beast::http::string_body> request)
        : HubSocket(std::move(socket), std::move(request)), app_(app), hub_(std::move(hub)), slot_(std::move(slot)) {}

    void start() {
        asio::co_spawn(ws_.get_executor(), [self = shared_from_this()] { return self->run(); }, asio::detached);
    }

private:
    asio::awaitable<void> run() {
        auto self = shared_from_this();
        if (!co_await accept(LENS_WS_MAX_MESSAGE, kLensAutoFragment)) {
            close_socket();
            co_return;
        }
        ws_.binary(true);
        ++hub_->viewers;
        emit_lens_relay(*hub_, app_);
        {
            LensHub::RelayChannel::Receiver receiver = hub_->relay_channel.subscribe();
            start_reading(self, nullptr);
            co_await forward(receiver);
        }
        close_socket();
        saturating_decrement(hub_->viewers);
        emit_lens_relay(*hub_, app_);
    }

    // A slow viewer skips pictures: once a write is done it gets the newest
    // one, so it never holds more than the one being written. A viewer that
    // stops reading is dropped at the write bound.
    asio::awaitable<void> forward(LensHub::RelayChannel::Receiver& receiver) {
        const std::weak_ptr<ViewerSession> weak = weak_from_this();
        for (;;) {
            LensHub::RelayChannel::Ptr newest;
            for (;;) {
                auto got = receiver.try_receive();
                if (got.is_empty()) break;
                if (got.is_closed()) co_return;
                if (got.is_message()) newest = std::move(got.message);
            }
            if (newest) {
                if (!co_await write(*newest, hub_->write_bound, false)) co_return;
                continue;
            }
            if (peer_gone_) co_return;
            co_await wait_for(receiver, weak);
            if (peer_gone_) co_return;
        }
    }

    app::App& app_;
    std::shared_ptr<LensHub> hub_;
    game::SocketSlot slot_;
};

}  // namespace

void serve_lens_page_socket(app::App& app, std::shared_ptr<LensHub> hub, std::shared_ptr<game::WsUpgrade> up,
                            LensPageParams params) {
    if (params.page_id.empty()) {
        auto fresh = new_random_token();
        if (!fresh) return game::answer_upgrade_plain(std::move(up), game::HttpResponse::empty(500));
        params.page_id = std::move(*fresh);
    }
    auto taken = game::session_socket(app, up, hub, hub->page_sockets, LENS_MAX_PAGE_SESSIONS);
    if (!taken) return;
    std::make_shared<PageSession>(app, std::move(hub), std::move(taken->slot), std::move(params),
                                  std::move(taken->socket), std::move(up->request))
        ->start();
}

void serve_lens_viewer(app::App& app, std::shared_ptr<LensHub> hub, std::shared_ptr<game::WsUpgrade> up) {
    auto taken = game::session_socket(app, up, hub, hub->viewer_sockets, LENS_MAX_VIEWERS);
    if (!taken) return;
    std::make_shared<ViewerSession>(app, std::move(hub), std::move(taken->slot), std::move(taken->socket),
                                    std::move(up->request))
        ->start();
}

}  // namespace qivo::lens
