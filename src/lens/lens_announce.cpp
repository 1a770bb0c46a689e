#include "lens/lens_announce.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "core/text.hpp"
#include "lens/lens_fire.hpp"
#include "lens/lens_hub.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/engine/platform_output.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/engine/announce_turn.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::lens {

namespace {

using streaming::config::PlatformId;
using streaming::config::StreamingConfig;

struct Outputs {
    bool twitch = false;
    bool kick = false;
    bool any() const { return twitch || kick; }
};

Outputs chosen_outputs(app::App& app, const StreamingConfig& config) {
    const LensAnnounce& a = config.lenses.help.announce;
    return {a.twitch && streaming::bot::platform_output_ready(app, config.outputs, PlatformId::Twitch),
            a.kick && streaming::bot::platform_output_ready(app, config.outputs, PlatformId::Kick)};
}

// The template with the list in place of every "{lens-commands}", trimmed and
// cut to the chat limit; empty when blank.
std::string rendered(const LensAnnounce& announce, std::string_view list) {
    std::string text = streaming::config::trim_to_chat_limit(replace_all(announce.message_template, "{lens-commands}", list));
    return trim_ws(text).empty() ? std::string() : text;
}

void post(app::App& app, const StreamingConfig& config, Outputs outputs, const std::string& text) {
    for (auto [on, platform] : {std::pair{outputs.twitch, PlatformId::Twitch}, {outputs.kick, PlatformId::Kick}})
        if (on)
            streaming::bot::enqueue_chat_message(
                app, {text, std::string(kLensAnnounceTag), platform, config.sender_mode, std::nullopt, 0});
}

// A free entry as it stands, a priced one with "(price currency)".
void add_entry(std::string label, std::uint32_t price, std::string_view currency, std::vector<std::string>& free,
               std::vector<std::string>& priced) {
    if (price == 0)
        free.push_back(std::move(label));
    else
        priced.push_back(label + " (" + std::to_string(price) + " " + std::string(currency) + ")");
}

}  // namespace

bool lens_cam_connected(app::App& app) {
    auto hub = app.states().get<LensHub>();
    if (!hub) return false;
    const std::uint64_t clients = hub->clients.load();
    if (hub->viewers.load() > 0) return clients > 0;
    return clients > hub->relay_sources.load();
}

std::optional<ResolvedLens> resolve_chat_lens_command(app::App& app, const LensesConfig& config, const LensPick& pick,
                                                      std::string_view key) {
    const auto catalog = load_lens_catalog(app);
    auto lens = resolve_lens_pick(config, catalog, pick, last_lens_for(key), app.clock());
    if (!lens) return std::nullopt;
    remember_last_lens(key, lens->reference.id);
    return lens;
}

std::string lens_commands_list_text(const LensesConfig& config, const std::vector<LensCatalogEntry>& catalog,
                                    std::string_view currency) {
    std::vector<std::string> free;
    std::vector<std::string> priced;
    for (const auto& c : config.commands)
        if (c.enabled && !trim_ws(c.trigger).empty()) add_entry("!" + c.trigger, c.price, currency, free, priced);
    const LensGenericCommand& g = config.generic;
    if (g.enabled && !trim_ws(g.trigger).empty() &&
        std::any_of(catalog.begin(), catalog.end(),
                    [&](const LensCatalogEntry& e) { return resolve_lens_entry(config, e).has_value(); }))
        add_entry("!" + g.trigger + " \"name\"", g.price, currency, free, priced);
    std::string out;
    const auto add = [&](std::string_view part, std::string_view separator) {
        if (!out.empty()) out += separator;
        out += part;
    };
    if (!free.empty()) {
        std::string part = "Free Commands: ";
        for (std::size_t i = 0; i < free.size(); ++i) part += (i ? ", " : "") + free[i];
        add(part, "");
    }
    for (const auto& p : priced) add(p, " \u00B7 ");
    return out;
}

void announce_lens_commands(app::App& app, const StreamingConfig& config) {
    const LensAnnounce& announce = config.lenses.help.announce;
    if (!config.automation_enabled || !config.lenses.enabled || !announce.enabled ||
        trim_ws(announce.message_template).empty())
        return;
    if (!app::feature_flag("lenses", true) || !lens_cam_connected(app)) return;
    const std::string list = lens_commands_list_text(config.lenses, load_lens_catalog(app), config.tickets.currency_name);
    if (list.empty()) return;
    const Outputs outputs = chosen_outputs(app, config);
    if (!outputs.any()) return;
    if (!streaming::engine::take_announce_turn(streaming::engine::streaming_state(app).lens_last_announce,
                                               app.clock().now(), announce.interval_minutes))
        return;
    const std::string text = rendered(announce, list);
    if (!text.empty()) post(app, config, outputs, text);
}

Status streaming_lenses_announce_now(app::App& app) {
    const StreamingConfig config = streaming::engine::engine_effective_config(app);
    if (!config.lenses.enabled) return fail("Turn Lenses on first");
    if (!lens_cam_connected(app)) return fail("Lens cam is offline \u2014 connect it (Setup) before announcing commands");
    const std::string list = lens_commands_list_text(config.lenses, load_lens_catalog(app), config.tickets.currency_name);
    if (list.empty()) return fail("No enabled lens commands to announce");
    const Outputs outputs = chosen_outputs(app, config);
    if (!outputs.any()) return fail("No connected chat output to post to (check the platform toggles + Post-to)");
    const std::string text = rendered(config.lenses.help.announce, list);
    if (text.empty()) return fail("Set an announce message first");
    post(app, config, outputs, text);
    return {};
}

}  // namespace qivo::lens
