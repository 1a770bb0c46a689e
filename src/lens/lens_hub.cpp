#include "lens/lens_hub.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/remote_config.hpp"
#include "core/diag.hpp"
#include "core/json_parse.hpp"
#include "core/token.hpp"
#include "game/gsi_shared.hpp"
#include "lens/lens_bridge.hpp"
#include "lens/lens_popout.hpp"
#include "lens/lens_status.hpp"
#include "platform/settings_store.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/obs/obs_lan.hpp"

namespace qivo::lens {

namespace {

constexpr std::string_view kLensKey = "lens";

// The consent member of the stored record as the file wrote it, when the
// store noted a repeated key under "lens": read from the file's own text so
// that a key given twice inside the consent is seen. Nothing when the file no
// longer holds what the store read.
std::optional<JsonNode> stored_consent_node(const platform::SettingsStore& store, const nlohmann::json& consent) {
    std::ifstream in(store.path(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto root = parse_json_node(bytes.str());
    if (!root || root->kind != JsonKind::object) return std::nullopt;
    const JsonNode* lens = nullptr;
    for (std::size_t i = 0; i < root->keys.size(); ++i)
        if (root->keys[i] == kLensKey) lens = &root->items[i];  // of a repeat the last, as the store reads
    if (!lens || lens->kind != JsonKind::object) return std::nullopt;
    const JsonNode* found = nullptr;
    for (std::size_t i = 0; i < lens->keys.size(); ++i)
        if (lens->keys[i] == "consent") found = &lens->items[i];
    if (!found) return std::nullopt;
    nlohmann::json copy;
    JsonView(*found).copy_to(copy);
    if (copy != consent) return std::nullopt;
    return *found;
}

// The stored consent, kept only with a hash and a positive time.
std::optional<LensConsent> read_stored_lens_consent(const platform::SettingsStore& store, const nlohmann::json& lens,
                                                    bool repeat_noted) {
    auto it = lens.find("consent");
    if (it == lens.end()) return std::nullopt;
    Result<LensConsent> read = fail("");
    std::optional<JsonNode> node = repeat_noted ? stored_consent_node(store, *it) : std::nullopt;
    read = node ? read_json<LensConsent>(JsonView(*node)) : read_json<LensConsent>(JsonView(*it));
    if (!read || read->content_hash.empty() || read->accepted_at <= 0) return std::nullopt;
    return *read;
}

nlohmann::json lens_record(const std::string& token, bool configured, const std::optional<LensConsent>& consent) {
    nlohmann::json record = nlohmann::json::object();
    record["token"] = token;
    record["configured"] = configured;
    record["consent"] = consent ? to_json_value(*consent) : nlohmann::json(nullptr);
    return record;
}

// Writes the record from the hub's values with `token` and saves; the
// caller holds the record lock. An empty token is never written: the next
// start makes one.
Status write_lens_record(app::App& app, const LensHub& hub, const std::string& token) {
    if (token.empty()) return fail("the lens hub has no token");
    return platform::save_settings_key(app.shell(), kLensKey,
                                       lens_record(token, hub.configured.load(), lens_consent(hub)));
}

// The envelope {"payload":…,"type":…} of a page message.
std::string page_envelope(std::string_view type, const nlohmann::json& payload) {
    nlohmann::json message = nlohmann::json::object();
    message["payload"] = payload;
    message["type"] = type;
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::uint16_t bound_port(app::App& app) {
    auto gsi = app.states().get<game::GsiShared>();
    return gsi ? gsi->port.load() : 0;
}

std::string hub_token(app::App& app) {
    auto hub = app.states().get<LensHub>();
    return hub ? lens_token(*hub) : std::string();
}

}  // namespace

LensHub::LensHub(std::string token, bool configured, Clock& clock)
    : configured(configured), clock_(clock), token_(std::move(token)) {}

std::shared_ptr<LensHub> new_lens_hub(std::string token, bool configured, Clock& clock) {
    return std::make_shared<LensHub>(std::move(token), configured, clock);
}

std::shared_ptr<LensHub> load_lens_hub(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    std::string token;
    bool configured = false;
    std::optional<LensConsent> consent;
    if (store) {
        std::optional<std::string> repeated;
        auto stored = (*store)->get(kLensKey, repeated);
        if (stored && stored->is_object()) {
            if (auto it = stored->find("token"); it != stored->end() && it->is_string()) token = it->get<std::string>();
            if (auto it = stored->find("configured"); it != stored->end() && it->is_boolean())
                configured = it->get<bool>();
            consent = read_stored_lens_consent(**store, *stored, repeated.has_value());
        }
    }
    if (token.empty()) {
        if (auto minted = new_random_token()) {
            token = std::move(*minted);
        } else {
            // Nothing weaker stands in: the lens routes refuse every request
            // until a token can be made.
            diag("lens", "no hub token could be made: " + minted.error());
        }
    }
    auto hub = new_lens_hub(std::move(token), configured, app.clock());
    set_lens_consent(*hub, consent);
    if (store) save_lens_hub(app, *hub);
    app.states().put(hub);
    return hub;
}

void save_lens_hub(app::App& app, const LensHub& hub) {
    std::lock_guard lock(hub.record_mu);
    (void)write_lens_record(app, hub, lens_token(hub));
}

std::string lens_token(const LensHub& hub) {
    std::lock_guard lock(hub.token_mu_);
    return hub.token_;
}

void set_lens_token(LensHub& hub, std::string token) {
    std::lock_guard lock(hub.token_mu_);
    hub.token_ = std::move(token);
}

bool lens_token_ok(const LensHub& hub, std::string_view presented) {
    std::lock_guard lock(hub.token_mu_);
    return token_matches(hub.token_, presented);
}

std::optional<LensConsent> lens_consent(const LensHub& hub) {
    std::lock_guard lock(hub.consent_mu_);
    return hub.consent_;
}

void set_lens_consent(LensHub& hub, std::optional<LensConsent> consent) {
    std::lock_guard lock(hub.consent_mu_);
    hub.consent_ = std::move(consent);
}

std::optional<LensPageStatus> lens_last_status(const LensHub& hub) {
    std::lock_guard lock(hub.status_mu_);
    return hub.last_status_;
}

void set_lens_last_status(LensHub& hub, std::optional<LensPageStatus> status) {
    std::lock_guard lock(hub.status_mu_);
    hub.last_status_ = std::move(status);
}

bool setup_page_armed(const LensHub& hub) {
    const auto now = hub.clock_.now();
    std::lock_guard lock(hub.armed_mu_);
    return hub.setup_armed_until_ && now < *hub.setup_armed_until_;
}

void lens_setup_page_arm(LensHub& hub, bool armed) {
    std::optional<Clock::Instant> until;
    if (armed) until = hub.clock_.now() + SETUP_ARM_SECONDS;
    std::lock_guard lock(hub.armed_mu_);
    hub.setup_armed_until_ = until;
}

std::uint64_t register_lens_page(LensHub& hub, std::string_view id, std::string_view role, bool is_remote) {
    const std::uint64_t connection_id = hub.next_connection_id.fetch_add(1) + 1;
    LensPageEntry entry{std::string(id), {}, std::nullopt, std::string(role), is_remote, connection_id};
    std::lock_guard lock(hub.pages_mu_);
    hub.pages_.insert_or_assign(std::string(id), std::move(entry));
    return connection_id;
}

void unregister_lens_page(LensHub& hub, std::string_view id, std::uint64_t connection_id) {
    std::lock_guard lock(hub.pages_mu_);
    auto it = hub.pages_.find(id);
    if (it != hub.pages_.end() && it->second.connection_id == connection_id) hub.pages_.erase(it);
}

std::vector<LensClientInfo> list_lens_pages(const LensHub& hub) {
    std::vector<LensClientInfo> out;
    {
        std::lock_guard lock(hub.pages_mu_);
        out.reserve(hub.pages_.size());
        for (const auto& [id, e] : hub.pages_) out.push_back(LensClientInfo{e.id, e.role, e.is_remote, e.cameras, e.status});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
}

void set_lens_page_status(LensHub& hub, std::string_view id, const LensPageStatus& status) {
    std::lock_guard lock(hub.pages_mu_);
    if (auto it = hub.pages_.find(id); it != hub.pages_.end()) it->second.status = status;
}

bool set_lens_page_cameras(LensHub& hub, std::string_view id, std::vector<std::string> cameras) {
    std::lock_guard lock(hub.pages_mu_);
    auto it = hub.pages_.find(id);
    if (it == hub.pages_.end() || it->second.cameras == cameras) return false;
    it->second.cameras = std::move(cameras);
    return true;
}

bool offer_lens_consent(LensHub& hub, const LensConsent& consent) {
    std::lock_guard lock(hub.consent_mu_);
    if (hub.consent_ && hub.consent_->accepted_at >= consent.accepted_at) return false;
    hub.consent_ = consent;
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
        std::lock_guard lock(hub.pending_mu_);
        auto& slot = hub.pending_applies_[std::string(nonce)];
        replaced = std::move(slot);  // closed once out of the lock
        slot = LensHub::PendingApply{std::move(sender), accept_preview_ack};
    }
    return std::move(receiver);
}

void forget_pending_apply(LensHub& hub, std::string_view nonce) {
    LensHub::PendingApply dropped;
    std::lock_guard lock(hub.pending_mu_);
    if (auto it = hub.pending_applies_.find(nonce); it != hub.pending_applies_.end()) {
        dropped = std::move(it->second);
        hub.pending_applies_.erase(it);
    }
}

void resolve_pending_apply(LensHub& hub, std::string_view nonce, ApplyAck ack, bool from_preview) {
    LensHub::PendingApply taken;
    {
        std::lock_guard lock(hub.pending_mu_);
        auto it = hub.pending_applies_.find(nonce);
        if (it == hub.pending_applies_.end()) return;
        if (from_preview && !it->second.accept_preview_ack) return;
        taken = std::move(it->second);
        hub.pending_applies_.erase(it);
    }
    (void)taken.ack.send(std::move(ack));  // a waiter that gave up is no matter
}

void fail_pending_applies(LensHub& hub, std::string_view error) {
    std::map<std::string, LensHub::PendingApply, std::less<>> taken;
    {
        std::lock_guard lock(hub.pending_mu_);
        taken.swap(hub.pending_applies_);
    }
    for (auto& [nonce, pending] : taken) (void)pending.ack.send(ApplyAck{false, std::string(error)});
}

void record_lens_latency(LensHub& hub, std::size_t slot, double cam_ms) {
    if (slot >= hub.latency_.size()) return;
    LatencySample sample{cam_ms, hub.clock_.now()};
    std::lock_guard lock(hub.latency_mu_);
    hub.latency_[slot] = sample;
}

std::optional<LatencySample> lens_latency(const LensHub& hub, std::size_t slot) {
    if (slot >= hub.latency_.size()) return std::nullopt;
    std::lock_guard lock(hub.latency_mu_);
    return hub.latency_[slot];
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

Status lens_set_configured(app::App& app, LensHub& hub, bool configured) {
    std::lock_guard lock(hub.record_mu);
    hub.configured.store(configured);
    (void)write_lens_record(app, hub, lens_token(hub));
    return {};
}

Result<std::string> lens_regenerate_token(app::App& app) {
    auto hub = app.states().get<LensHub>();
    if (!hub) return fail("the lens hub is not available");
    std::lock_guard lock(hub->record_mu);
    return renew_token([&](const std::string& token) { return write_lens_record(app, *hub, token); },
                       [&](const std::string& token) { set_lens_token(*hub, token); });
}

void lens_reset_consent(app::App& app) {
    if (auto hub = app.states().get<LensHub>()) {
        {
            std::lock_guard lock(hub->record_mu);
            set_lens_consent(*hub, std::nullopt);
            (void)write_lens_record(app, *hub, lens_token(*hub));
        }
        send_to_pages(*hub, "resetConsent", nlohmann::json::object());
        if (hub->page_channel.subscriber_count() != 0)
            push_lens_config(*hub, streaming::engine::engine_effective_config(app).lenses, std::nullopt);
    }
    diag_line("Qivo lens: Snap consent reset \xE2\x80\x94 the preview will show the real dialog");
}

std::string lens_page_url(app::App& app) {
    return "http://localhost:" + std::to_string(bound_port(app)) + "/lens?token=" + hub_token(app);
}

std::string lens_idle_url(app::App& app) { return "http://localhost:" + std::to_string(bound_port(app)) + "/lens/idle"; }

std::string remote_view_url(app::App& app) {
    auto gsi = app.states().get<game::GsiShared>();
    std::string host = "localhost";
    if (gsi && gsi->lan_mode.load())
        if (auto ip = streaming::obs::detect_lan_ip(app)) host = *ip;
    return "http://" + host + ":" + std::to_string(bound_port(app)) + "/lens/view?token=" + hub_token(app);
}

void bind_lens_hub_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("lens_set_configured", [](CallContext& c) -> Reply {
        auto hub = c.state<LensHub>();
        if (!hub) return fail(hub.error());
        return app::to_reply(lens_set_configured(c.app(), **hub, c.arg<bool>("configured")));
    });
    d.bind("lens_regenerate_token", [](CallContext& c) -> Reply {
        auto token = lens_regenerate_token(c.app());
        if (!token) return fail(token.error());
        return Answer::text(*token);
    });
    d.bind("lens_reset_consent", [](CallContext& c) -> Reply {
        lens_reset_consent(c.app());
        return Answer::null();
    });
    d.bind("lens_setup_page_arm", [](CallContext& c) -> Reply {
        auto hub = c.state<LensHub>();
        if (!hub) return fail(hub.error());
        lens_setup_page_arm(**hub, c.arg<bool>("armed"));
        return Answer::null();
    });
    d.bind("lens_bridge_info", [](CallContext& c) -> Reply { return Answer::value(lens_bridge_info(c.app())); });
    d.bind("lens_get_config", [](CallContext& c) -> Reply { return Answer::value(lens_get_config(c.app())); });
    bind_lens_popout_commands(d);
}

}  // namespace qivo::lens
