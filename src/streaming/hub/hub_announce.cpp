/*
 * Decides when the hub link is posted to Twitch and Kick chat, and passes commands from hub
 * viewers to the bot. Periodic and match-start announcements pass similar gates: settings, feature
 * flag, page link and a usable platform. While the hub link is down, an announcement waits in one
 * shared slot, from which post_held_hub_announcement later takes it. Each kind has its own
 * last-post time in StreamingState under a mutex, since the held path writes both. Posting means
 * queueing chat lines for the bot.
 */
#include "streaming/hub/hub_announce.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/text.hpp"
#include "game/gsi_shared.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/match_state.hpp"
#include "streaming/engine/obs_hub.hpp"

namespace qivo::streaming::hub {
namespace {

using nlohmann::json;
using engine::StreamingState;

// The latest game-state post is there and at most 11 s old.
bool game_posted_recently(app::App& app, const StreamingState& state) {
    const auto last = static_cast<std::int64_t>(state.last_gsi_post.load());
    if (last <= 0) return false;
    return unix_now_secs(app.clock()) - last <= kLiveMatchPostAge;
}

// A copy of the latest game state; none without the game link.
std::optional<json> latest_game_state(app::App& app) {
    auto gsi = game::gsi_shared_state(app);
    if (!gsi) return std::nullopt;
    // Copied under the lock, so the caller can build from the state without holding up its writer.
    std::lock_guard lock(gsi->state_mu);
    return *gsi->state;
}

// Looks at the built payload and is wider than map_phase_live, which reads the raw state and
// refuses intermission and warmup.
bool live_phase(const json& payload) {
    auto it = payload.find("phase");
    if (it == payload.end() || !it->is_string()) return false;
    const auto& phase = it->get_ref<const std::string&>();
    return phase == "live" || phase == "intermission" || phase == "warmup";
}

// The map block's phase of the latest game state is exactly "live".
bool map_phase_live(app::App& app) {
    auto gsi = game::gsi_shared_state(app);
    if (!gsi) return false;
    std::lock_guard lock(gsi->state_mu);
    const json& state = *gsi->state;
    if (!state.is_object()) return false;
    auto map = state.find("map");
    if (map == state.end() || !map->is_object()) return false;
    auto phase = map->find("phase");
    return phase != map->end() && phase->is_string() && phase->get_ref<const std::string&>() == "live";
}

struct Platforms {
    bool twitch = false;
    bool kick = false;
    bool any() const { return twitch || kick; }
};

// A platform counts when the announcement, its output and a usable account all agree. The Kick
// account is read from the store last, after both settings allow it.
Platforms choose_platforms(app::App& app, const config::StreamingConfig& config) {
    const auto& announce = config.hub.announce;
    Platforms out;
    out.twitch = announce.twitch && config.outputs.twitch && engine::twitch_streamer_connected(app);
    if (announce.kick && config.outputs.kick) {
        auto record = engine::read_streaming_store_key(app);
        out.kick = record && engine::usable(record->kick);
    }
    return out;
}

// The announcement held back last, for the Hub view.
struct HeldAnnouncementSlot {
    std::mutex mu;
    std::optional<HeldHubAnnouncement> value;
};

std::shared_ptr<HeldAnnouncementSlot> held_slot(app::App& app) {
    return app.states().get_or_put<HeldAnnouncementSlot>([] { return std::make_shared<HeldAnnouncementSlot>(); });
}

// The link leads to the hub page only while the hub link is connected:
// until then the page does not exist. Remembers the held announcement for
// the Hub view and tells it; true when the announcement may go.
bool hub_page_exists_or_hold(app::App& app, const StreamingState& state, std::string_view occasion) {
    // Read once, so that the slot and the return value follow the same answer even if the link
    // changes meanwhile.
    const bool connected = state.hub_link_connected.load();
    {
        auto slot = held_slot(app);
        std::lock_guard lock(slot->mu);
        const std::int64_t now = unix_now_secs(app.clock());
        // A held match start is not replaced by a periodic one while it is
        // still worth posting: it is the one the viewers came for.
        const bool keep = slot->value && slot->value->occasion == "match_start" && occasion != "match_start" &&
                          now - slot->value->at <= kHeldAnnounceMaxSecs;
        // A connected link empties the slot, since the announcement about to go makes the held one
        // redundant. Otherwise the new one replaces it unless keep is set; a new match start
        // replaces an older one and restarts its age.
        if (connected)
            slot->value.reset();
        else if (!keep)
            slot->value = HeldHubAnnouncement{std::string(occasion), now};
    }
    if (connected) return true;
    // Sent after the slot's lock is released, and with this call's occasion even when an older
    // match start stayed in the slot.
    obs::emit_event_text(app, kHubAnnounceHeldEvent, json{{"occasion", std::string(occasion)}}.dump());
    return false;
}

}  // namespace

std::optional<HeldHubAnnouncement> held_hub_announcement(app::App& app) {
    auto slot = held_slot(app);
    std::lock_guard lock(slot->mu);
    return slot->value;
}

bool hub_link_wanted(app::App& app) {
    if (!app::feature_flag("streamer_hub", true)) return false;
    if (!engine::engine_effective_config(app).hub.enabled) return false;
    return engine::primary_streamer_account(app).has_value();
}

// Null stands alike for no state, an outdated post and a phase that live_phase refuses.
json live_match_state(app::App& app) {
    auto state = app.states().get<StreamingState>();
    if (!state || !game_posted_recently(app, *state)) return nullptr;
    auto gsi = latest_game_state(app);
    if (!gsi) return nullptr;
    json payload = build_match_state(*gsi);
    return live_phase(payload) ? payload : json(nullptr);
}

// Settings, link, scope and platforms are tested before the last-post time is touched, so a tick
// they refuse neither starts nor uses up an interval.
void tick_hub_announce(app::App& app, const config::StreamingConfig& config) {
    const auto& announce = config.hub.announce;
    if (!config.automation_enabled || !config.hub.enabled || !announce.enabled) return;
    if (!app::feature_flag("hub_announce", true)) return;
    auto link = bot::hub_page_link(app);
    if (!link) return;
    auto state = app.states().get<StreamingState>();
    if (announce.scope == "live_match" && (!state || !game_posted_recently(app, *state) || !map_phase_live(app))) return;
    const Platforms platforms = choose_platforms(app, config);
    if (!platforms.any()) return;

    if (!state) return;
    {
        const auto now = app.clock().now();
        const std::int64_t minutes = std::max(announce.interval_minutes, kMinAnnounceMinutes);
        std::lock_guard lock(state->hub_last_announce.mu);
        auto& last = state->hub_last_announce.value;
        // The first tick to get this far just starts the clock, so the first announcement comes a
        // full interval later.
        if (!last) {
            last = now;
            return;
        }
        // In seconds, so that no interval overflows the clock's unit.
        const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *last).count();
        // A minute count whose product with 60 would overflow is never due. With 30 minutes in
        // force, 1799 s returns and 1800 s goes on.
        if (minutes > std::numeric_limits<std::int64_t>::max() / 60 || elapsed < minutes * 60) return;
        // Stamped before the link is tested, so a held announcement uses up its interval too and
        // is not tried again on the very next tick.
        last = now;
    }
    if (!hub_page_exists_or_hold(app, *state, "interval")) return;
    post_hub_announce(app, config, *link, platforms.twitch, platforms.kick);
    app::track_event(app, "hub_announce_posted");
}

void announce_hub_on_match_start(app::App& app) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    const config::StreamingConfig config = engine::engine_effective_config(app);
    if (!config.automation_enabled || !config.hub.enabled || !config.hub.announce.on_match_start) return;
    if (!app::feature_flag("hub_announce", true)) return;
    auto link = bot::hub_page_link(app);
    if (!link) return;
    const Platforms platforms = choose_platforms(app, config);
    if (!platforms.any()) return;
    // Tested before the gap below, the reverse of the tick: a held match start leaves the
    // last-post time untouched and so does not block its own later posting.
    if (!hub_page_exists_or_hold(app, *state, "match_start")) return;
    {
        const auto now = app.clock().now();
        std::lock_guard lock(state->hub_last_match_announce.mu);
        auto& last = state->hub_last_match_announce.value;
        // A further match start within kMinAnnounceMinutes of the last posted one is dropped; with
        // no earlier one it passes at once.
        if (last && now - *last < std::chrono::minutes{kMinAnnounceMinutes}) return;
        last = now;
    }
    post_hub_announce(app, config, *link, platforms.twitch, platforms.kick);
    app::track_event(app, "hub_announce_match_start");
}

// Checks everything anew, since settings, accounts and game may have changed while the
// announcement waited. The hub link itself is not tested, so the caller must know that it is up.
void post_held_hub_announcement(app::App& app) {
    std::optional<HeldHubAnnouncement> held;
    {
        auto slot = held_slot(app);
        std::lock_guard lock(slot->mu);
        // Taken out in one step under the lock, so two callers cannot post the same announcement.
        // Any return below therefore drops it for good.
        held = std::exchange(slot->value, std::nullopt);
    }
    if (!held || unix_now_secs(app.clock()) - held->at > kHeldAnnounceMaxSecs) return;
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    const config::StreamingConfig config = engine::engine_effective_config(app);
    const auto& announce = config.hub.announce;
    const bool match_start = held->occasion == "match_start";
    if (!config.automation_enabled || !config.hub.enabled || !(match_start ? announce.on_match_start : announce.enabled))
        return;
    if (!app::feature_flag("hub_announce", true)) return;
    auto link = bot::hub_page_link(app);
    if (!link) return;
    // The scope limits periodic announcements; a match start goes out whatever it says.
    if (!match_start && announce.scope == "live_match" && (!game_posted_recently(app, *state) || !map_phase_live(app)))
        return;
    const Platforms platforms = choose_platforms(app, config);
    if (!platforms.any()) return;
    {
        const auto now = app.clock().now();
        auto& slot = match_start ? state->hub_last_match_announce : state->hub_last_announce;
        std::lock_guard lock(slot.mu);
        // The gap is tested for match starts because they were held before it; a periodic one
        // already passed its interval in tick_hub_announce, and its stamp here restarts that
        // interval.
        if (match_start && slot.value && now - *slot.value < std::chrono::minutes{kMinAnnounceMinutes}) return;
        slot.value = now;
    }
    post_hub_announce(app, config, *link, platforms.twitch, platforms.kick);
    app::track_event(app, match_start ? "hub_announce_match_start" : "hub_announce_posted");
}

void post_hub_announce(app::App& app, const config::StreamingConfig& config, std::string_view link, bool twitch,
                       bool kick) {
    const std::string filled = replace_all(config.hub.announce.message, "{link}", link);
    // Cut after filling, so the link's length counts toward kHubAnnounceChars.
    const std::string text = config::trim_and_truncate(filled, kHubAnnounceChars);
    if (text.empty()) return;
    for (auto [chosen, platform] : {std::pair{twitch, config::PlatformId::Twitch}, std::pair{kick, config::PlatformId::Kick}}) {
        if (!chosen) continue;
        bot::OutgoingChatMessage line;
        line.text = text;
        line.event = std::string(kHubAnnounceKind);
        line.platform = platform;
        line.sender = config.sender_mode;
        bot::enqueue_chat_message(app, std::move(line));
    }
}

void run_hub_viewer_command(app::App& app, std::string_view viewer, std::string_view command,
                            std::string_view display) {
    const std::string_view text = trim_ws(command);
    if (text.empty() || text.size() > kHubCommandBytes || text.front() != '!') return;
    const auto words = split_ws(text);
    const std::string_view first = words.empty() ? text : words.front();
    // Compares the whole first word, case-sensitively: "!bet 50" matches, "!bets" does not. With
    // the betting flag off, bets stop here while other commands go on.
    if (first == "!bet" || first == "!betmatch") {
        if (!app::feature_flag("hub_betting", true)) return;
        app::track_event(app, "hub_bet_placed");
    }

    // "twitch:123" splits at index 6 into platform "twitch" and id "123"; "twitch:", ":123" and
    // "123" are refused. A later colon stays in the id, so "kick:a:b" gives "a:b".
    const auto colon = viewer.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == viewer.size()) return;
    const std::string_view platform_word = viewer.substr(0, colon);
    config::PlatformId platform;
    if (platform_word == "twitch")
        platform = config::PlatformId::Twitch;
    else if (platform_word == "kick")
        platform = config::PlatformId::Kick;
    else
        return;
    const std::string user_id(viewer.substr(colon + 1));

    // Line breaks become spaces before the trim, so the name stays on one line: "A\nB" turns into
    // "A B".
    std::string cleaned(display);
    for (char& c : cleaned)
        if (c == '\n' || c == '\r') c = ' ';
    const std::string name = config::trim_and_truncate(cleaned, kHubDisplayChars);

    bot::IncomingChatMessage message;
    message.user_id = user_id;
    message.user_name = name.empty() ? user_id : name;
    message.text = std::string(text);
    message.platform = platform;
    // Fixed here and not taken from the arguments, so nothing a viewer sends can raise it.
    message.permission = 0;
    bot::hand_over_chat_command(app, std::move(message));
}

}  // namespace qivo::streaming::hub
