/*
 * Gathers the streamer's settings, remote feature flags, connected logins and active HUD into one
 * JSON object that configures the hub page. The object is rebuilt in full on each call, with the
 * command list and the lens block made by their own functions. refresh_hub_page compares its
 * serialised text with the last one sent, so any difference, even in the order of an array, causes
 * a new config message.
 */
#include "streaming/hub/page_config.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/remote_config.hpp"
#include "core/json_read.hpp"
#include "core/json_record.hpp"
#include "core/unicode.hpp"
#include "game/overlay.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "streaming/engine/lens_lookup.hpp"
#include "streaming/engine/streaming_hooks.hpp"

namespace qivo::streaming::hub {
namespace {

using nlohmann::json;

// Limits the lens catalog only; the lens command list is not cut.
constexpr std::size_t kMaxHubLenses = 60;

// A command without an override is shown, so only an explicit false hides it.
bool shown(const config::HubConfig& hub, const std::string& id) {
    auto it = hub.command_web_overrides.find(id);
    return it == hub.command_web_overrides.end() || it->second;
}

// A preview that is not a secure address is sent blank.
void clean_preview(lens::HubLensEntry& entry) {
    if (!entry.preview_url.starts_with("https://")) entry.preview_url.clear();
}

// The board setting when it is a non-empty text.
std::string board_setting(const std::optional<json>& hud, const char* key, const char* fallback) {
    if (!hud || !hud->is_object()) return fallback;
    auto board = hud->find("boardLeaderboard");
    if (board == hud->end() || !board->is_object()) return fallback;
    auto value = board->find(key);
    // An empty text counts as unset and yields the fallback, just like a missing key.
    if (value == board->end() || !value->is_string() || value->get_ref<const std::string&>().empty()) return fallback;
    return value->get<std::string>();
}

json optional_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

json lens_block(app::App& app, const config::StreamingConfig& config) {
    const auto catalog = lens::load_lens_catalog(app);
    auto entries = lens::hub_lens_catalog_entries(config.lenses, catalog);
    for (auto& e : entries) clean_preview(e);
    if (entries.size() >= 2) {
        // Holds the lower-cased sort texts, made once per entry and not again for each comparison,
        // with the entry's old position.
        struct Keyed {
            std::string category;
            std::string name;
            std::size_t index;
        };
        std::vector<Keyed> keys;
        keys.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            keys.push_back({to_lower_full(entries[i].category), to_lower_full(entries[i].name), i});
        // Orders by category, then by name, ignoring case. Entries equal in both keep their
        // catalog order, so repeated builds from the same catalog produce the same text.
        std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
            if (a.category != b.category) return a.category < b.category;
            return a.name < b.name;
        });
        std::vector<lens::HubLensEntry> sorted;
        sorted.reserve(entries.size());
        // Each index occurs exactly once, so no entry is read after it has been moved from.
        for (const auto& k : keys) sorted.push_back(std::move(entries[k.index]));
        entries = std::move(sorted);
    }
    // Must be worked out before the cut. With 61 entries the page gets 60 and true; with exactly
    // 60 it gets them all and false.
    const bool truncated = entries.size() > kMaxHubLenses;
    if (truncated) entries.resize(kMaxHubLenses);

    // Built from the full catalog and not from the shortened list, so a command can refer to a
    // lens that the cut removed.
    auto commands = lens::hub_lens_command_entries(config.lenses, catalog);
    json command_list = json::array();
    for (auto& c : commands) {
        // These lens entries are separate from the ones cleaned above, so their previews need the
        // same treatment.
        if (c.lens) clean_preview(*c.lens);
        command_list.push_back(to_json_value(c));
    }
    json catalog_list = json::array();
    for (const auto& e : entries) catalog_list.push_back(to_json_value(e));

    json block = json::object();
    // All four switches must be on: the hub's lens section, both remote flags and the lens feature
    // itself.
    block["enabled"] = config.hub.lenses.enabled && app::feature_flag("hub_lenses", true) &&
                       app::feature_flag("lenses", true) && config.lenses.enabled;
    const auto hooks = engine::streaming_hooks(app);
    // The hooks and the callback may each be absent, and either case reports the camera as
    // offline.
    block["camOnline"] = hooks && hooks->lens_cam_online && hooks->lens_cam_online(app);
    block["currencyName"] = config.tickets.currency_name;
    block["catalog"] = std::move(catalog_list);
    block["truncated"] = truncated;
    block["commands"] = std::move(command_list);
    return block;
}

}  // namespace

json hub_command_entry(std::string_view id, std::string_view trigger, std::uint32_t cost, std::string_view currency_name,
                       config::CommandPermission permission, std::uint32_t cooldown_seconds, std::string_view kind,
                       bool needs_term) {
    json entry = json::object();
    entry["id"] = id;
    // A trigger stored as "clip" is sent as "!clip", while the label keeps the bare word.
    entry["trigger"] = "!" + std::string(trigger);
    entry["label"] = trigger;
    entry["description"] = "";
    entry["cost"] = cost;
    entry["currencyName"] = currency_name;
    entry["permission"] = enum_name(permission);
    entry["cooldownSeconds"] = cooldown_seconds;
    entry["kind"] = kind;
    entry["needsTerm"] = needs_term;
    return entry;
}

// Configured commands come first, then the Giphy ones, each group in its configured order.
// Disabled commands and those hidden by an override are left out, so the page never learns of
// them.
std::vector<json> streaming_hub_catalog(const config::StreamingConfig& config) {
    const auto& currency = config.tickets.currency_name;
    std::vector<json> list;
    for (const auto& c : config.commands.list) {
        if (!c.enabled || !shown(config.hub, c.id)) continue;
        // An action decides first: a command with both an action and the builtin mark is listed as
        // "effect".
        const char* kind = c.action ? "effect" : c.builtin ? "builtin" : "custom";
        list.push_back(hub_command_entry(c.id, c.name, c.price, currency, c.permission, c.cooldown_seconds, kind, false));
    }
    for (const auto& g : config.giphy.commands) {
        if (!g.enabled || !shown(config.hub, g.id)) continue;
        // Only a Giphy command that searches asks the viewer for a term; the other kinds run
        // without one.
        list.push_back(hub_command_entry(g.id, g.trigger, g.price, currency, g.permission, g.cooldown_seconds, "giphy",
                                         g.pick.kind == alerts::GiphyPickKind::search));
    }
    return list;
}

json build_hub_page_config(app::App& app, const config::StreamingConfig& config) {
    const auto [twitch, kick] = engine::connected_logins(app);
    const auto hud = game::get_active_hud(app);
    const auto& hub = config.hub;
    const auto& tickets = config.tickets;

    json out = json::object();
    out["tagline"] = hub.tagline;
    out["accent"] = hub.accent;
    out["delaySeconds"] = hub.delay_seconds;
    out["statusLine"] = hub.status_line;
    out["offlineMessage"] = hub.offline_message;
    const auto hue = hub.theme.accent_hue;
    out["theme"] = json{{"variant", hub.theme.variant},
                        {"accentHue", hue && std::isfinite(*hue) ? json(*hue) : json(nullptr)}};
    out["socials"] = json{{"twitch", optional_text(twitch)}, {"kick", optional_text(kick)}};
    out["earn"] = json{{"currencyName", tickets.currency_name},
                       {"twitchSub", tickets.earn.twitch_sub},
                       {"twitchGiftSub", tickets.earn.twitch_gift_sub},
                       {"kickSub", tickets.earn.kick_sub},
                       {"kickGiftSub", tickets.earn.kick_gift_sub},
                       {"kickKicksPer100", tickets.earn.kick_kicks_per100},
                       {"raffleEnabled", tickets.raffle.enabled},
                       {"raffleAmount", tickets.raffle.amount},
                       {"raffleIntervalMinutes", tickets.raffle.interval_minutes}};
    json sections = json::array();
    // Disabled sections are sent with their flag, unlike disabled custom modules, which are left
    // out below. Neither list is sorted here; the order number travels with each item.
    for (const auto& s : hub.sections) sections.push_back(json{{"id", s.id}, {"enabled", s.enabled}, {"order", s.order}});
    out["sections"] = std::move(sections);
    json modules = json::array();
    for (const auto& m : hub.custom_modules) {
        if (!m.enabled) continue;
        modules.push_back(json{{"id", m.id},
                               {"kind", m.kind},
                               {"title", m.title},
                               {"text", m.text},
                               {"url", m.url},
                               {"color", m.color},
                               {"order", m.order}});
    }
    out["customModules"] = std::move(modules);
    out["commands"] = streaming_hub_catalog(config);
    out["bettingEnabled"] = config.betting.enabled;
    out["ticketsEnabled"] = tickets.enabled;
    // The leaderboard settings come from the active HUD and not from the streaming configuration,
    // so changing the HUD can change this object.
    out["leaderboardWindow"] = board_setting(hud, "lbWindow", "alltime");
    out["leaderboardShow"] = board_setting(hud, "lbShow", "both");
    // The remote flag can switch reactions off whatever the streamer chose. handle_energy tests
    // the same flag before it passes reaction energy on.
    out["reactions"] = json{{"enabled", hub.reactions.enabled && app::feature_flag("hub_reactions", true)},
                            {"hype", hub.reactions.hype},
                            {"emotes", hub.reactions.emotes}};
    // Uses the same two conditions as note_momentum_shown, so the gauge is reported as shown only
    // when the page is told to display it.
    out["momentumEnabled"] = hub.momentum.enabled && app::feature_flag("hub_momentum", true);
    out["recapEnabled"] = hub.recap.enabled && app::feature_flag("hub_recap", true);
    out["lenses"] = lens_block(app, config);
    return out;
}

}  // namespace qivo::streaming::hub
