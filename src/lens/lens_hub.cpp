#include "lens/lens_hub.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "core/token.hpp"
#include "lens/lens_status.hpp"

namespace qivo::lens {

namespace {
// The envelope {"payload":…,"type":…} of a page message.
std::string page_envelope(std::string_view type, const nlohmann::json& payload) {
    nlohmann::json message = nlohmann::json::object();
    message["payload"] = payload;
    message["type"] = type;
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

LensHub::LensHub(std::string token, bool configured, Clock& clock)
    : configured(configured), token(std::move(token)), clock_(clock) {}

std::shared_ptr<LensHub> new_lens_hub(std::string token, bool configured, Clock& clock) {
    return std::make_shared<LensHub>(std::move(token), configured, clock);
}

std::optional<LensConsent> lens_consent(const LensHub& hub) { return hub.consent_.copy(); }

void set_lens_consent(LensHub& hub, std::optional<LensConsent> consent) { hub.consent_.set(std::move(consent)); }

std::optional<LensPageStatus> lens_last_status(const LensHub& hub) { return hub.last_status_.copy(); }

void set_lens_last_status(LensHub& hub, std::optional<LensPageStatus> status) {
    hub.last_status_.set(std::move(status));
}

bool setup_page_armed(const LensHub& hub) { return hub.setup_gate.open(hub.clock().now()); }

void lens_setup_page_arm(LensHub& hub, bool armed) { hub.setup_gate.arm(armed, hub.clock().now()); }

std::uint64_t register_lens_page(LensHub& hub, std::string_view id, std::string_view role, bool is_remote) {
    const std::uint64_t connection_id = hub.next_connection_id.fetch_add(1) + 1;
    LensPageEntry entry{std::string(id), {}, std::nullopt, std::string(role), is_remote, connection_id};
    std::lock_guard lock(hub.pages_.mu);
    hub.pages_.value.insert_or_assign(std::string(id), std::move(entry));
    return connection_id;
}

void unregister_lens_page(LensHub& hub, std::string_view id, std::uint64_t connection_id) {
    std::lock_guard lock(hub.pages_.mu);
    auto& pages = hub.pages_.value;
    auto it = pages.find(id);
    if (it != pages.end() && it->second.connection_id == connection_id) pages.erase(it);
}

std::vector<LensClientInfo> list_lens_pages(const LensHub& hub) {
    std::vector<LensClientInfo> out;
    {
        std::lock_guard lock(hub.pages_.mu);
        out.reserve(hub.pages_.value.size());
        for (const auto& [id, e] : hub.pages_.value) out.push_back(LensClientInfo{e.id, e.role, e.is_remote, e.cameras, e.status});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
}

void set_lens_page_status(LensHub& hub, std::string_view id, const LensPageStatus& status) {
    std::lock_guard lock(hub.pages_.mu);
    auto& pages = hub.pages_.value;
    if (auto it = pages.find(id); it != pages.end()) it->second.status = status;
}

bool set_lens_page_cameras(LensHub& hub, std::string_view id, std::vector<std::string> cameras) {
    std::lock_guard lock(hub.pages_.mu);
    auto& pages = hub.pages_.value;
    auto it = pages.find(id);
    if (it == pages.end() || it->second.cameras == cameras) return false;
    it->second.cameras = std::move(cameras);
    return true;
}

bool offer_lens_consent(LensHub& hub, const LensConsent& consent) {
    std::lock_guard lock(hub.consent_.mu);
    auto& held = hub.consent_.value;
    if (held && held->accepted_at >= consent.accepted_at) return false;
    held = consent;
    return true;
}

bool offer_and_save_lens_consent(app::App& app, LensHub& hub, const LensConsent& consent) {
    if (!offer_lens_consent(hub, consent)) return false;
    if (hub.consent_save_queued.exchange(true)) return true;  // that save will write this consent
    auto owned = app.states().get<LensHub>();
    auto save = [&app, &hub, owned] {
        hub.consent_save_queued = false;
        save_lens_hub(app, hub);
    };
    if (owned.get() != &hub || !app.runtime().spawn_blocking(save)) save();
    return true;
}

ApplyAckChannel::Receiver register_pending_apply(LensHub& hub, std::string_view nonce, bool accept_preview_ack) {
    auto [sender, receiver] = ApplyAckChannel::make();
    LensHub::PendingApply replaced;
    {
        std::lock_guard lock(hub.pending_applies_.mu);
        auto& slot = hub.pending_applies_.value[std::string(nonce)];
        replaced = std::move(slot);  // closed once out of the lock
        slot = LensHub::PendingApply{std::move(sender), accept_preview_ack};
    }
    return std::move(receiver);
}

void forget_pending_apply(LensHub& hub, std::string_view nonce) {
    LensHub::PendingApply dropped;
    std::lock_guard lock(hub.pending_applies_.mu);
    auto& pending = hub.pending_applies_.value;
    if (auto it = pending.find(nonce); it != pending.end()) {
        dropped = std::move(it->second);
        pending.erase(it);
    }
}

void resolve_pending_apply(LensHub& hub, std::string_view nonce, ApplyAck ack, bool from_preview) {
    LensHub::PendingApply taken;
    {
        std::lock_guard lock(hub.pending_applies_.mu);
        auto& pending = hub.pending_applies_.value;
        auto it = pending.find(nonce);
        if (it == pending.end()) return;
        if (from_preview && !it->second.accept_preview_ack) return;
        taken = std::move(it->second);
        pending.erase(it);
    }
    (void)taken.ack.send(std::move(ack));  // a waiter that gave up is no matter
}

void fail_pending_applies(LensHub& hub, std::string_view error) {
    std::map<std::string, LensHub::PendingApply, std::less<>> taken;
    {
        std::lock_guard lock(hub.pending_applies_.mu);
        taken.swap(hub.pending_applies_.value);
    }
    for (auto& [nonce, pending] : taken) (void)pending.ack.send(ApplyAck{false, std::string(error)});
}

void record_lens_latency(LensHub& hub, std::size_t slot, double cam_ms) {
    if (slot >= hub.latency_.value.size()) return;
    LatencySample sample{cam_ms, hub.clock_.now()};
    std::lock_guard lock(hub.latency_.mu);
    hub.latency_.value[slot] = sample;
}

std::optional<LatencySample> lens_latency(const LensHub& hub, std::size_t slot) {
    if (slot >= hub.latency_.value.size()) return std::nullopt;
    std::lock_guard lock(hub.latency_.mu);
    return hub.latency_.value[slot];
}

void send_to_pages(LensHub& hub, std::string_view type, const nlohmann::json& payload) {
    if (hub.page_channel.subscriber_count() == 0) return;
    (void)hub.page_channel.send(PageBroadcast{page_envelope(type, payload), std::nullopt});
}

bool send_lens_apply(LensHub& hub, std::string_view nonce, std::string_view lens_id, std::string_view group_id,
                     std::uint32_t duration_ms) {
    if (hub.page_channel.subscriber_count() == 0) return false;
    nlohmann::json payload = {{"durationMs", duration_ms}, {"groupId", group_id}, {"lensId", lens_id}, {"nonce", nonce}};
    return hub.page_channel.send(PageBroadcast{page_envelope("apply", payload), std::nullopt});
}

void push_lens_config(LensHub& hub, const LensesConfig& config, const std::optional<LensConsent>& consent) {
    if (hub.page_channel.subscriber_count() == 0) return;
    nlohmann::json payload = nlohmann::json::object();
    auto token = app::runtime_key(app::kCameraKitTokenKey);
    payload["cameraKitToken"] = token ? std::string(*token) : std::string();
    payload["conf"] = to_json_value(config);
    payload["consent"] = consent ? to_json_value(*consent) : nlohmann::json(nullptr);
    payload["paused"] = config.camera_paused;
    send_to_pages(hub, "config", payload);
}

void broadcast_lens_pin(app::App& app, std::string_view lens, std::string_view group_id) {
    auto hub = app.states().get<LensHub>();
    if (!hub || hub->page_channel.subscriber_count() == 0) return;
    send_to_pages(*hub, "pin", nlohmann::json{{"groupId", group_id}, {"lens", lens}});
}

void broadcast_relay_frame(LensHub& hub, std::string picture) {
    if (hub.relay_channel.subscriber_count() == 0) return;
    (void)hub.relay_channel.send(std::move(picture));
}

void emit_lens_clients(const LensHub& hub, app::App& app) {
    nlohmann::json payload = {
        {"clients", hub.clients.load()}, {"previews", hub.previews.load()}, {"remoteClients", hub.remote_clients.load()}};
    (void)app.shell().emit("lens:clients", payload.dump());
}

void emit_lens_relay(const LensHub& hub, app::App& app) {
    nlohmann::json payload = {{"relaySources", hub.relay_sources.load()}, {"viewers", hub.viewers.load()}};
    (void)app.shell().emit("lens:relay", payload.dump());
}

void saturating_decrement(std::atomic<std::uint64_t>& counter) {
    std::uint64_t v = counter.load();
    while (v != 0 && !counter.compare_exchange_weak(v, v - 1)) {
    }
}

}  // namespace qivo::lens
