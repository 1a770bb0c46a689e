/*
 * Builds the overlay hub from its stored settings record at start, and carries messages from the
 * rest of the program to the front end and the overlay pages. init_obs_hub registers the hub in
 * the app's states, where obs_hub_listening later finds it; until then the app-level senders have
 * no overlay to reach. The overlay paths share one message form, obs_envelope, and one channel,
 * and test for a subscriber before they write JSON.
 */
#include "streaming/engine/obs_hub.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/json_quote.hpp"
#include "core/token.hpp"
#include "platform/settings_store.hpp"
#include "streaming/engine/obs_store.hpp"

namespace qivo::streaming::obs {

namespace {

constexpr std::string_view kObsKey = "obs";

// The initial values are the defaults: both switches on, not configured, and an empty token, which
// makes init_obs_hub mint one.
struct StoredHub {
    std::string token;
    bool giphy_on_obs = true;
    bool effects_on_obs = true;
    bool configured = false;
};

// Each key counts only with its own JSON type; anything else takes its
// default.
StoredHub read_stored_hub(const std::optional<nlohmann::json>& stored) {
    StoredHub out;
    if (!stored || !stored->is_object()) return out;
    // A mismatch leaves `into` untouched, so the struct's default survives: {"effectsOnObs": 0}
    // still gives true, because a number is not a boolean.
    auto flag = [&](const char* key, bool& into) {
        auto it = stored->find(key);
        if (it != stored->end() && it->is_boolean()) into = it->get<bool>();
    };
    if (auto it = stored->find("token"); it != stored->end() && it->is_string()) out.token = it->get<std::string>();
    flag("giphyOnObs", out.giphy_on_obs);
    flag("effectsOnObs", out.effects_on_obs);
    flag("configured", out.configured);
    return out;
}

// The keys must stay the same as those in read_stored_hub, or a saved value reads back as its
// default at the next start.
nlohmann::json hub_record(std::string token, bool giphy, bool effects, bool configured) {
    return nlohmann::json{
        {"token", std::move(token)}, {"giphyOnObs", giphy}, {"effectsOnObs", effects}, {"configured", configured}};
}

}  // namespace

std::shared_ptr<ObsHub> init_obs_hub(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    // A store that cannot be opened counts as an empty one: the hub still starts, on defaults and
    // a new token, and the save below is skipped.
    StoredHub stored = read_stored_hub(store ? (*store)->get(kObsKey) : std::nullopt);
    if (stored.token.empty()) {
        if (auto minted = new_random_token()) {
            stored.token = std::move(*minted);
        } else {
            // Nothing weaker stands in: the overlay routes refuse every
            // request until a token can be made.
            diag("obs", "no hub token could be made: " + minted.error());
        }
    }
    // The token is copied, not moved, because the test below still reads it.
    auto hub = std::make_shared<ObsHub>(stored.token, stored.giphy_on_obs, stored.effects_on_obs, stored.configured);
    // Saving also when the token was read from the store fills in keys that were missing or
    // mistyped. A failed save is only logged, and the hub runs on with the values it has.
    if (store && !stored.token.empty()) {
        if (auto saved = save_obs_hub_settings(app, *hub); !saved) diag("obs", "could not save the hub record: " + saved.error());
    }
    app.states().put(hub);
    return hub;
}


Status save_obs_store_key(app::App& app, std::string_view key, nlohmann::json value) {
    return platform::save_settings_key(app.shell(), key, std::move(value));
}

Status save_obs_hub_settings(app::App& app, const ObsHub& hub) {
    return save_obs_hub_settings(app, hub, obs_hub_token(hub));
}

Status save_obs_hub_settings(app::App& app, const ObsHub& hub, std::string token) {
    // An empty token is never written: the next start then makes one.
    if (token.empty()) return fail("the OBS hub has no token");
    return save_obs_store_key(
        app, kObsKey,
        hub_record(std::move(token), hub.giphy_on_obs.load(), hub.effects_on_obs.load(), hub.configured.load()));
}

std::size_t obs_hub_receiver_count(const ObsHub& hub) { return hub.channel.subscriber_count(); }

// The shared pointer keeps the hub alive for the caller, but the count may change right after the
// test, so senders must still cope with an empty channel.
std::shared_ptr<ObsHub> obs_hub_listening(app::App& app) {
    auto hub = app.states().get<ObsHub>();
    if (!hub || hub->channel.subscriber_count() == 0) return nullptr;
    return hub;
}

std::string obs_envelope(std::string_view type, std::string_view payload_json) {
    std::string out;
    // The fixed text takes 20 bytes and the quotes around `type` 2, so 24 covers a type that needs
    // no escaping; a longer one just makes the string grow.
    out.reserve(payload_json.size() + type.size() + 24);
    out += R"({"payload":)";
    // The payload goes in unparsed, so it must already be valid JSON. With "payload" before "type"
    // the envelope's own keys are in byte order too.
    out += payload_json;
    out += R"(,"type":)";
    append_json_string(out, type);
    out += '}';
    return out;
}

void obs_hub_broadcast_text(ObsHub& hub, std::string_view type, std::string_view payload_json) {
    if (hub.channel.subscriber_count() == 0) return;
    (void)hub.channel.send(obs_envelope(type, payload_json));  // every subscriber may have left since
}

void obs_hub_broadcast_built(ObsHub& hub, std::string_view type, FunctionRef<void(nlohmann::json&)> build) {
    if (hub.channel.subscriber_count() == 0) return;
    std::string text;
    try {
        // The value starts as null, so a `build` that writes nothing sends a null payload. `build`
        // runs inside the try, so a standard exception from it drops the message as well.
        nlohmann::json value;
        build(value);
        text = obs_envelope(type, value.dump());
    } catch (const std::exception&) {
        return;  // a payload that cannot be written as JSON goes nowhere
    }
    (void)hub.channel.send(std::move(text));
}

void obs_hub_broadcast(ObsHub& hub, std::string_view type, const nlohmann::json& payload) {
    if (hub.channel.subscriber_count() == 0) return;
    std::string text;
    try {
        text = obs_envelope(type, payload.dump());
    } catch (const std::exception&) {
        return;  // text that is not UTF-8 cannot be written as JSON
    }
    (void)hub.channel.send(std::move(text));
}

void emit_event_text(app::App& app, std::string_view event, std::string payload_json) {
    (void)app.shell().emit(event, std::move(payload_json));
}

void emit_and_broadcast_text(app::App& app, std::string_view event, std::string_view type, std::string payload_json) {
    // The envelope is written before the text moves into the event; the
    // event still goes out first.
    auto hub = obs_hub_listening(app);
    // This copies the payload into the envelope, which is why it is built only when a page
    // listens.
    std::string envelope = hub ? obs_envelope(type, payload_json) : std::string();
    (void)app.shell().emit(event, std::move(payload_json));
    if (hub) (void)hub->channel.send(std::move(envelope));
}

void emit_and_broadcast(app::App& app, std::string_view event, std::string_view type, const nlohmann::json& payload) {
    // Nothing is written when neither a page of the program's nor an overlay
    // page would get it.
    if (!app.shell().event_heard(event) && !obs_hub_listening(app)) return;
    // Bytes that are not UTF-8 are replaced instead of making dump throw, so the event still goes
    // out; obs_hub_broadcast drops such a payload.
    emit_and_broadcast_text(app, event, type, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void emit_and_broadcast(app::App& app, std::string_view event, std::string_view type) {
    // The text must be the JSON word null: an empty string would leave the envelope without a
    // value after "payload".
    emit_and_broadcast_text(app, event, type, "null");
}

void broadcast_to_obs(app::App& app, std::string_view type, const nlohmann::json& payload) {
    if (auto hub = obs_hub_listening(app)) obs_hub_broadcast(*hub, type, payload);
}

}  // namespace qivo::streaming::obs
