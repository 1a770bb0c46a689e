#include "lens/lens_socket.hpp"

#include <algorithm>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "core/text.hpp"
#include "lens/lens_hub.hpp"
#include "lens/vcam.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/lens_catalog.hpp"

// What the lens sockets read and send besides the stream itself: who a
// page is, the messages a page sends, the snapshot it gets first, and the
// counts kept as pages come and go.
namespace qivo::lens {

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

void emit_lens_pages(const LensHub& hub, app::App& app) {
    (void)app.shell().emit("lens:pages", write_json_text(list_lens_pages(hub)));
}

namespace {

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

// The snapshot a page receives first.
std::string lens_page_snapshot_text(app::App& app, const LensHub& hub) {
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

}  // namespace qivo::lens
