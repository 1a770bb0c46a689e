// GIF chat commands: a viewer's "!word [search text]" resolved to one
// medium, paid from the wallet and played on the overlay.
#include <mutex>

#include "app/app.hpp"
#include "core/text.hpp"
#include "streaming/alerts/giphy_fire.hpp"
#include "streaming/alerts/giphy_search.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/bot/command_families.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::bot {

namespace {

using engine::StreamingState;
using Instant = Clock::Instant;

// Looks up without inserting: a key not stamped yet gives nullopt, where operator[] would add an
// entry to the map.
template <class Map, class Key>
std::optional<Instant> stamp_of(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional(it->second);
}

// The four cooldown parts, locked in their one order and released in reverse.
struct GiphyCooldownLocks {
    explicit GiphyCooldownLocks(StreamingState& s)
        : any(s.giphy_last_fire.mu),
          viewer(s.giphy_viewer_cooldowns.mu),
          command(s.giphy_command_cooldowns.mu),
          command_viewer(s.giphy_user_command_cooldowns.mu) {}
    // Members are constructed in this declaration order, whatever the initializer list says, so it
    // is the real lock order. `cooling` and `stamp` both lock through this type; two different
    // orders could leave two threads waiting for each other.
    std::unique_lock<std::mutex> any, viewer, command, command_viewer;
    // After these unlocks the unique_locks own nothing, so their own destructors do nothing more.
    ~GiphyCooldownLocks() {
        command_viewer.unlock();
        command.unlock();
        viewer.unlock();
        any.unlock();
    }
};

// True when at least one of four cooldowns still runs: any GIF, this viewer, this command, or this
// viewer with this command. All four are read under one set of locks, so a concurrent `stamp` is
// seen whole or not at all.
bool cooling(StreamingState& s, const alerts::GiphyConfig& giphy, const alerts::GiphyCommand& command,
             const std::string& viewer, Instant now) {
    GiphyCooldownLocks locks(s);
    const auto key = std::pair{command.id, viewer};
    return !cooldown_ready(s.giphy_last_fire.value, giphy.global_cooldown_seconds, now) ||
           !cooldown_ready(stamp_of(s.giphy_viewer_cooldowns.value, viewer), giphy.global_user_cooldown_seconds, now) ||
           !cooldown_ready(stamp_of(s.giphy_command_cooldowns.value, command.id), command.cooldown_seconds, now) ||
           !cooldown_ready(stamp_of(s.giphy_user_command_cooldowns.value, key), command.user_cooldown_seconds, now);
}

template <class Map>
void prune_stale(Map& map, Instant now) {
    // Nothing is scanned until the map exceeds the limit, and then only entries at least
    // kUserCooldownStale old go. The limit is therefore no hard cap: a map full of recent viewers
    // stays larger.
    if (map.size() > kUserCooldownEntries)
        std::erase_if(map, [&](const auto& kv) { return now - kv.second >= kUserCooldownStale; });
}

void stamp(StreamingState& s, const alerts::GiphyCommand& command, const std::string& viewer, Instant now) {
    GiphyCooldownLocks locks(s);
    s.giphy_last_fire.value = now;
    s.giphy_viewer_cooldowns.value[viewer] = now;
    s.giphy_command_cooldowns.value[command.id] = now;
    s.giphy_user_command_cooldowns.value[std::pair{command.id, viewer}] = now;
    // Only the two maps keyed by viewer are pruned, as they grow with the audience; the command
    // map holds one entry per command id.
    prune_stale(s.giphy_user_command_cooldowns.value, now);
    prune_stale(s.giphy_viewer_cooldowns.value, now);
}

void command_reply(app::App& app, config::SenderIdentity sender, const IncomingChatMessage& message,
                   std::optional<std::string> text) {
    // Without text nothing is queued. The reply goes to the platform the command came from.
    if (text) enqueue_chat_message(app, {std::move(*text), "command", message.platform, sender, std::nullopt, 0});
}

// After the pick resolved: stamps the cooldowns, charges the viewer when
// the command has a price, plays the medium and answers.
void finish_giphy_command(app::App& app, const alerts::GiphyCommand& command, const IncomingChatMessage& message,
                          const betting::TicketsConfig& tickets, config::SenderIdentity sender,
                          const std::string& words, Instant now,
                          alerts::GiphyOutcome<alerts::ResolvedGiphyMedia> media) {
    // Looked up anew because a search may call this long after run_giphy_chat_command has
    // returned.
    auto state_ptr = app.states().get<StreamingState>();
    // A failed request or an empty result ends here without a reply, before the stamps and the
    // charge, so it costs the viewer neither cooldown nor coins.
    if (!state_ptr || !media || !*media) return;
    StreamingState& state = *state_ptr;
    const std::string_view platform = config::platform_id_name(message.platform);
    const bool search = command.pick.kind == alerts::GiphyPickKind::search;
    if (command.pick.kind == alerts::GiphyPickKind::collection) {
        std::lock_guard lock(state.giphy_last_pick.mu);
        // The next run of this command hands this id to resolve_giphy_pick as the previous pick.
        state.giphy_last_pick.value[command.id] = (*media)->id;
    }
    // `now` is the time the command arrived, so time spent on a search already counts towards the
    // cooldown. The stamps stay even if the payment or the playback below fails.
    stamp(state, command, message.user_id, now);

    // The label carries the viewer's search words, as in !gif "cat", while the activity entry
    // further down names only the command.
    std::string label = "!" + command.trigger;
    if (search && !words.empty()) label += " \"" + std::string(words) + "\"";
    const alerts::GiphyPlayRequest play{command.id, (*media)->url, (*media)->media_type, command.visual};
    const alerts::GiphySource source{alerts::GiphySourceClass::automatic, message.user_name, std::string(platform),
                                     label};
    const std::string activity = "!" + command.trigger;

    if (tickets.enabled && command.price > 0) {
        // The charge comes before playback, so a viewer who can't pay never gets the medium shown.
        const bool paid = betting::ledger_spend(app, platform, message.user_id, command.price, command.trigger);
        // Read after the spend, so the success reply shows what is left after the price.
        const std::int64_t balance = betting::ledger_balance(app, platform, message.user_id);
        if (!paid) {
            command_reply(app, sender, message,
                          render_spend_reply(tickets.insufficient_template, message.user_name, command.trigger,
                                             command.price, tickets.currency_name, balance));
            return;
        }
        if (!alerts::play_giphy_media(app, play, source)) {
            // Playback was refused after the charge, so the full price goes back. The reason
            // "refund" matters: the leaderboard's earners query skips it, and another word could
            // count the returned coins as earnings.
            betting::ledger_credit(app, platform, message.user_id, "", command.price, "refund", std::nullopt);
            return;
        }
        engine::record_activity(app, platform, message.user_name, activity, command.price, tickets.currency_name,
                                "command");
        // The command's own reply template wins over the general one from the ticket settings.
        const std::string& tmpl =
            command.spend_reply_template ? *command.spend_reply_template : tickets.spend_reply_template;
        command_reply(app, sender, message,
                      render_spend_reply(tmpl, message.user_name, command.trigger, command.price,
                                         tickets.currency_name, balance));
        return;
    }
    // Reached when tickets are off or the price is 0: no ledger call and no chat reply, and the
    // activity is recorded with amount 0.
    if (alerts::play_giphy_media(app, play, source))
        engine::record_activity(app, platform, message.user_name, activity, 0, tickets.currency_name, "command");
}

}  // namespace

void run_giphy_chat_command(app::App& app, const alerts::GiphyCommand& command, const IncomingChatMessage& message,
                            const config::StreamingConfig& cfg, std::string_view rest, std::shared_ptr<void> hold) {
    // Permissions compare as ranks: a sender below the command's level is ignored without a reply.
    if (message.permission < static_cast<std::uint8_t>(command.permission)) return;
    auto state_ptr = app.states().get<StreamingState>();
    if (!state_ptr) return;
    StreamingState& state = *state_ptr;
    const alerts::GiphyConfig& giphy = cfg.giphy;
    const Instant now = app.clock().now();
    // Checked before any ledger call, so commands repeated during a cooldown end here cheaply.
    if (cooling(state, giphy, command, message.user_id, now)) return;

    const std::string_view platform = config::platform_id_name(message.platform);
    const auto& tickets = cfg.tickets;
    if (tickets.enabled) {
        // The viewer is registered with the current name before the ban check, so banned viewers
        // are touched as well.
        betting::ledger_touch_viewer(app, platform, message.user_id, message.user_name);
        if (betting::ledger_is_banned(app, platform, message.user_id)) return;
    }
    // Also ends before a medium is requested: with effects stopped or paused, no search is sent
    // and nobody is charged.
    if (!giphy.enabled || state.effects_panic.load() || (cfg.effects.pause_in_ranked && state.ranked.load()) ||
        (cfg.effects.pause_in_tense && state.tense.load()))
        return;

    // Copied out under the lock, so the pick can be resolved without holding it.
    std::optional<std::string> previous;
    {
        std::lock_guard lock(state.giphy_last_pick.mu);
        if (auto it = state.giphy_last_pick.value.find(command.id); it != state.giphy_last_pick.value.end())
            previous = it->second;
    }
    const bool search = command.pick.kind == alerts::GiphyPickKind::search;
    std::string words(trim_ws(rest));
    if (command.pick.kind == alerts::GiphyPickKind::collection) {
        // The library needs no request.
        auto media = alerts::resolve_giphy_pick(app.clock(), giphy, command.pick, std::nullopt, previous);
        // A collection pick finishes within this call, so `hold` is released only after the medium
        // was handled.
        finish_giphy_command(app, command, message, tickets, cfg.sender_mode, words, now, std::move(media));
        return;
    }
    // The search waits on the proxy on the runtime, holding no thread; the
    // line counts as in flight until it is done.
    alerts::resolve_giphy_search_pick_async(
        app, {giphy.api_key, giphy.global_banned_terms}, command.pick,
        search ? std::optional(words) : std::nullopt,
        [&app, command, message, tickets, sender = cfg.sender_mode, words, now, hold = std::move(hold)](
            alerts::GiphyOutcome<alerts::ResolvedGiphyMedia> media) {
            finish_giphy_command(app, command, message, tickets, sender, words, now, std::move(media));
        });
}

}  // namespace qivo::streaming::bot
