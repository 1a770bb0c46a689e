/*
 * Answers the front end's hub requests by putting each reply together on demand from the effective
 * configuration, the streaming state and the link worker's progress. The dispatcher handlers
 * either call one of the two reply builders or read the state directly. One handler writes: it
 * replaces the hub section of the configuration and replies with the section as saved.
 */
#include "streaming/hub/hub_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/commands/command_args.hpp"
#include "streaming/commands/command_frame.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "app/remote_config.hpp"
#include "streaming/hub/hub_announce.hpp"
#include "streaming/hub/hub_link.hpp"
#include "streaming/hub/page_config.hpp"

namespace qivo::streaming::hub {

HubInfo streaming_hub_info(app::App& app) {
    HubInfo info;
    info.handle = engine::streamer_login(app);
    // An empty login counts as no handle, and the public address is filled only with a handle, so
    // neither is sent for an unnamed streamer.
    if (info.handle && info.handle->empty()) info.handle.reset();
    if (info.handle) info.public_url = bot::hub_page_link(app);
    info.relay_connected = engine::streaming_state(app).hub_link_connected.load();
    // The connected flag is set before the held announcement is cleared, so a hold still present
    // on a live link is left out of the reply.
    if (auto held = held_hub_announcement(app); held && !info.relay_connected) {
        info.announce_held = held->occasion;
        info.announce_held_at = held->at;
    }
    const HubLinkProgress progress = hub_link_progress(app);
    info.last_error = progress.last_error;
    // The first matching cause wins. A hub switched off during a session therefore reads "off" at
    // once, while relay_connected can stay true until the session's next link check.
    if (!app::feature_flag("streamer_hub", true)) {
        info.link = "unavailable";
    } else if (!engine::engine_effective_config(app).hub.enabled) {
        info.link = "off";
    } else if (!engine::primary_streamer_account(app)) {
        info.link = "no_account";
    } else if (info.relay_connected) {
        info.link = "connected";
    } else if (progress.phase == HubLinkProgress::Phase::waiting) {
        info.link = "waiting";
        info.retry_at = progress.retry_at;
    } else {
        // Wanted and not connected: the worker is at it, or about to be.
        info.link = "connecting";
    }
    return info;
}

HubLensCatalog streaming_hub_lens_catalog(app::App& app) {
    // One copy of the configuration feeds both lists and the currency name, so a save in between
    // cannot mix two versions in one reply.
    const config::StreamingConfig config = engine::engine_effective_config(app);
    const auto catalog = lens::load_lens_catalog(app);
    return HubLensCatalog{lens::hub_lens_catalog_entries(config.lenses, catalog),
                          lens::hub_lens_command_entries(config.lenses, catalog), config.tickets.currency_name};
}

void bind_hub_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("streaming_hub_catalog", [](CallContext& c) -> Reply {
        nlohmann::json list = streaming_hub_catalog(engine::engine_effective_config(c.app()));
        return Answer::of(list);
    });
    d.bind("streaming_hub_info", [](CallContext& c) -> Reply { return Answer::value(streaming_hub_info(c.app())); });
    d.bind("streaming_hub_stats", [](CallContext& c) -> Reply {
        const nlohmann::json stats = engine::streaming_state(c.app()).hub_stats.copy();
        return Answer::of(stats);
    });
    d.bind("streaming_hub_get_config", [](CallContext& c) -> Reply {
        return Answer::value(engine::engine_effective_config(c.app()).hub);
    });
    d.bind("streaming_hub_lens_catalog",
           [](CallContext& c) -> Reply { return Answer::value(streaming_hub_lens_catalog(c.app())); });
    // The read-edit-save runs under the configuration's writer lock, so a
    // writer that saved meanwhile keeps its change.
    commands::bind_args<commands::HubSaveArgs>(
        d, "streaming_hub_save_config", [](CallContext& c, commands::HubSaveArgs args) -> Reply {
            // Only the hub section is replaced. The settings are moved out of args, so this
            // closure can supply them once, and the reply has to come from the saved document.
            auto saved = engine::edit_streaming_config(c.app(), [&](config::StreamingConfig& doc) {
                doc.hub = std::move(args.config);
                return true;
            });
            if (!saved) return fail(std::move(saved.error()));
            return Answer::value(saved->hub);
        });
}

}  // namespace qivo::streaming::hub
