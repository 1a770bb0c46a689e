/*
 * Renders the enabled GIF commands into one chat text and queues it for each platform that is
 * ticked for the announcement and ready for output. The tick and the on-demand call go through the
 * same steps: list, readiness, message text, post. The tick gives up silently and has to take its
 * turn against the last-announce time in the streaming state. The on-demand call does not consult
 * that time and returns a sentence for the first step that fails.
 */
#include "streaming/alerts/giphy_announce.hpp"

#include <chrono>
#include <mutex>

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/engine/platform_output.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/engine/announce_turn.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::alerts {

namespace {

constexpr std::size_t kAnnounceMaxChars = 500;

struct Readiness {
    bool twitch = false;
    bool kick = false;
    bool any() const { return twitch || kick; }
};

// A platform counts only when its own announcement switch is on and its chat output is ready; with
// the switch off the output is not even asked.
Readiness readiness(app::App& app, const config::StreamingConfig& config) {
    const GiphyAnnounce& a = config.giphy.announce;
    return {a.twitch && bot::platform_output_ready(app, config.outputs, config::PlatformId::Twitch),
            a.kick && bot::platform_output_ready(app, config.outputs, config::PlatformId::Kick)};
}

// The template with the list in place of every "{gif-commands}", trimmed and
// cut; empty when nothing but white space is left.
std::string message_text(const GiphyAnnounce& announce, std::string_view list) {
    // The list goes in before the cut, so the limit applies to the text as posted and a long list
    // can lose its end. A template without the placeholder is posted without the list.
    std::string text =
        config::trim_and_truncate(replace_all(announce.message_template, "{gif-commands}", list), kAnnounceMaxChars);
    return trim_ws(text).empty() ? std::string() : text;
}

// The separator is added once `out` holds something, so parts are expected to be non-empty; the
// labels passed here start at least with "!".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

void post(app::App& app, const config::StreamingConfig& config, Readiness ready, const std::string& text) {
    for (auto [on, platform] : {std::pair{ready.twitch, config::PlatformId::Twitch}, {ready.kick, config::PlatformId::Kick}})
        if (on)
            bot::enqueue_chat_message(
                app, {text, std::string(kGiphyAnnounceTag), platform, config.sender_mode, std::nullopt, 0});
}

}  // namespace

std::string render_gif_command_list(const std::vector<GiphyCommand>& commands, std::string_view currency) {
    // Free labels are collected apart so that they end up in one part at the front, wherever they
    // stand in the configuration; the order within each group is kept.
    std::vector<std::string> free;
    std::vector<std::string> parts;
    for (const GiphyCommand& c : commands) {
        // A blank trigger is skipped, since it would show up as a bare "!".
        if (!c.enabled || trim_ws(c.trigger).empty()) continue;
        std::string label = "!" + c.trigger;
        if (c.pick.kind == GiphyPickKind::search) label += " \"anything\"";
        if (c.price == 0)
            free.push_back(std::move(label));
        else
            parts.push_back(label + " (" + config::counted(c.price, currency) + ")");
    }
    if (!free.empty()) parts.insert(parts.begin(), "Free Commands: " + joined(free, ", "));
    return joined(parts, " \u00B7 ");
}

void run_giphy_announce_tick(app::App& app, const config::StreamingConfig& config) {
    const GiphyAnnounce& announce = config.giphy.announce;
    if (!config.automation_enabled || !config.giphy.enabled || !announce.enabled ||
        trim_ws(announce.message_template).empty())
        return;
    const std::string list = render_gif_command_list(config.giphy.commands, config.tickets.currency_name);
    if (list.empty()) return;
    const Readiness ready = readiness(app, config);
    if (!ready.any()) return;
    // The turn comes after the list and readiness checks, so a tick with no command to list or no
    // ready platform does not take it.
    if (!engine::take_announce_turn(engine::streaming_state(app).giphy_last_announce, app.clock().now(),
                                    announce.interval_minutes))
        return;
    const std::string text = message_text(announce, list);
    if (!text.empty()) post(app, config, ready, text);
}

Status announce_gif_commands_now(app::App& app) {
    const config::StreamingConfig config = engine::engine_effective_config(app);
    if (!config.giphy.enabled) return std::unexpected(std::string("Turn GIPHY on first"));
    const std::string list = render_gif_command_list(config.giphy.commands, config.tickets.currency_name);
    if (list.empty()) return std::unexpected(std::string("No enabled GIF commands to announce"));
    const Readiness ready = readiness(app, config);
    if (!ready.any())
        return std::unexpected(
            std::string("No connected chat output to post to (check the platform toggles + Post-to)"));
    // The checks run in a fixed order and the first failure is the one reported: with GIPHY off
    // and a blank message, the caller hears about GIPHY.
    const std::string text = message_text(config.giphy.announce, list);
    if (text.empty()) return std::unexpected(std::string("Set an announce message first"));
    post(app, config, ready, text);
    return {};
}

}  // namespace qivo::streaming::alerts
