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

// The lens hub's stored record (its token, whether it is configured, the
// consent) and the commands that change it or tell its addresses.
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

std::uint16_t bound_port(app::App& app) {
    auto gsi = app.states().get<game::GsiShared>();
    return gsi ? gsi->port.load() : 0;
}

std::string hub_token(app::App& app) {
    auto hub = app.states().get<LensHub>();
    return hub ? lens_token(*hub) : std::string();
}
}  // namespace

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
        // Whoever took the set-up page holds the old token: the link is back.
        if (auto hub = c.app().states().get<LensHub>()) {
            hub->setup_gate.forget_taken();
            emit_lens_setup(c.app(), *hub);
        }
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
    bind_lens_setup_commands(d);
}

}  // namespace qivo::lens
