/*
 * Answers the front end's deck commands by looking up the running DeckHub for each call and
 * passing the work to the hub's functions. Without a hub, every command fails with the same text.
 * The dispatcher bindings at the end turn named arguments into typed ones and each result into a
 * reply.
 */
#include "streaming/hub/deck_commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/diag.hpp"
#include "game/gsi_shared.hpp"
#include "streaming/hub/deck_hub.hpp"
#include "streaming/obs/obs_lan.hpp"

namespace qivo::streaming::hub {

namespace {

// The shared pointer handed out keeps the hub alive until the command that asked for it returns.
Result<std::shared_ptr<DeckHub>> hub_of(app::App& app) {
    if (auto hub = app.states().get<DeckHub>()) return hub;
    return fail("the deck companion is not running");
}

}  // namespace

Result<DeckCompanionConfig> deck_companion_get_config(app::App& app) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    DeckCompanionConfig out;
    out.token = deck_hub_token(**hub);
    out.enabled = (*hub)->enabled.load();
    // Without this state the port stays 0 and LAN mode stays off, yet the command still succeeds.
    if (auto gsi = app.states().get<game::GsiShared>()) {
        out.port = gsi->port.load();
        out.lan_mode = gsi->lan_mode.load();
    }
    // Looked up only in LAN mode; otherwise lan_ip stays empty, which makes the URL below fall
    // back to the loopback address.
    if (out.lan_mode) out.lan_ip = obs::detect_lan_ip(app);
    out.url = fmt::format("http://{}:{}/deck?token={}", out.lan_ip ? *out.lan_ip : "127.0.0.1", out.port, out.token);
    out.clients = (*hub)->client_count.load();
    return out;
}

// Fails only when there is no hub, since the switch is already changed in memory by the time the
// save can fail.
Status deck_companion_set_enabled(app::App& app, bool enabled) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    // A failed save is not the user's concern: the running hub has the value
    // and the record is written again at the next change or start.
    if (auto saved = deck_hub_set_enabled(app, **hub, enabled); !saved)
        diag("deck", "could not save the deck companion record: " + saved.error());
    return {};
}

Result<std::string> deck_companion_regenerate_token(app::App& app) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    return deck_hub_renew_token(app, **hub);
}

Status deck_companion_set_approved(app::App& app, const std::vector<std::string>& ids) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    DeckHub& h = **hub;
    // Must come before the loop, which reads the new set back for each device. Duplicate ids
    // collapse in the set, and an empty list withdraws every approval. Only memory changes here:
    // write_deck_record saves just the token and the switch.
    deck_hub_set_approved(h, std::set<std::string, std::less<>>(ids.begin(), ids.end()));
    // With ids holding only "a" while "a" and "b" are connected, "a" is told true and "b" false. A
    // device that lost its approval is told so, but its connections are not closed here.
    for (const auto& device : deck_hub_devices(h))
        deck_hub_send_to_device(h, device.id, "approval", nlohmann::json{{"approved", deck_hub_is_approved(h, device.id)}});
    (void)app.shell().emit(kDeckConfigRequestEvent, "null");
    emit_deck_devices(app, h);
    return {};
}

Status deck_companion_ack(app::App& app, std::string_view device_id, std::string_view page_id,
                          std::uint64_t slot_index, bool ok) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    // Success does not mean delivery: with no connection open the message is dropped and the
    // command still succeeds.
    deck_hub_send_to_device(**hub, device_id, "press_result",
                            nlohmann::json{{"ok", ok}, {"pageId", page_id}, {"slotIndex", slot_index}});
    return {};
}

Result<std::uint64_t> deck_companion_count(app::App& app) {
    auto hub = hub_of(app);
    if (!hub) return fail(hub.error());
    return (*hub)->client_count.load();
}

// The command and argument names are the contract with the front end; a renamed one must change on
// both sides.
void bind_deck_commands(app::Dispatcher& d) {
    using app::CallContext;
    using app::Reply;
    d.bind("deck_companion_get_config",
           [](CallContext& c) -> Reply { return app::to_reply(deck_companion_get_config(c.app())); });
    d.bind("deck_companion_set_enabled", [](CallContext& c) -> Reply {
        return app::to_reply(deck_companion_set_enabled(c.app(), c.arg<bool>("enabled")));
    });
    d.bind("deck_companion_regenerate_token",
           [](CallContext& c) -> Reply { return app::to_reply(deck_companion_regenerate_token(c.app())); });
    d.bind("deck_companion_set_approved", [](CallContext& c) -> Reply {
        return app::to_reply(deck_companion_set_approved(c.app(), c.arg<std::vector<std::string>>("ids")));
    });
    d.bind("deck_companion_ack", [](CallContext& c) -> Reply {
        // The strings made here live until the whole call has returned, so the views the command
        // takes stay valid.
        return app::to_reply(deck_companion_ack(c.app(), c.arg<std::string>("deviceId"), c.arg<std::string>("pageId"),
                                                c.arg<std::uint64_t>("slotIndex"), c.arg<bool>("ok")));
    });
    d.bind("deck_companion_count", [](CallContext& c) -> Reply { return app::to_reply(deck_companion_count(c.app())); });
}

}  // namespace qivo::streaming::hub
