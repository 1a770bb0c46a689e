#include "lens/lens_chat.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/text.hpp"
#include "core/token.hpp"
#include "lens/lens_announce.hpp"
#include "lens/lens_fire.hpp"
#include "lens/lens_usage.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/lens_catalog.hpp"
#include "streaming/engine/lens_lookup.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::lens {

namespace {

namespace betting = streaming::betting;
namespace config = streaming::config;
namespace engine = streaming::engine;
using engine::StreamingState;
using streaming::bot::cooldown_ready;
using streaming::bot::enqueue_chat_message;
using streaming::bot::IncomingChatMessage;
using streaming::bot::kUserCooldownEntries;
using streaming::bot::kUserCooldownStale;
using streaming::bot::ParsedChatCommand;
using streaming::bot::render_spend_reply;
using Instant = Clock::Instant;

// Every reply is cut to the platforms' 500-character limit: an echoed lens
// name must not push a line past what the platforms accept.
constexpr std::size_t kReplyChars = 500;

// The two cooldown maps, locked in their one order and released in reverse.
struct LensCooldownLocks {
    explicit LensCooldownLocks(StreamingState& s) : shared(s.lens_cooldowns.mu), user(s.lens_user_cooldowns.mu) {}
    ~LensCooldownLocks() {
        user.unlock();
        shared.unlock();
    }
    std::unique_lock<std::mutex> shared, user;
};

template <class Map, class Key>
std::optional<Instant> stamp_of(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional(it->second);
}

bool cooling(StreamingState& s, const LensGenericCommand& generic, const LensChatRequest& request,
             const std::string& viewer, Instant now) {
    LensCooldownLocks locks(s);
    const auto& shared = s.lens_cooldowns.value;
    const auto& users = s.lens_user_cooldowns.value;
    const std::string generic_key(kGenericLensKey);
    return !cooldown_ready(stamp_of(shared, generic_key), generic.cooldown_seconds, now) ||
           !cooldown_ready(stamp_of(users, std::pair{generic_key, viewer}), generic.user_cooldown_seconds, now) ||
           !cooldown_ready(stamp_of(shared, request.id), request.cooldown_seconds, now) ||
           !cooldown_ready(stamp_of(users, std::pair{request.id, viewer}), request.user_cooldown_seconds, now);
}

void stamp(StreamingState& s, const LensChatRequest& request, const std::string& viewer, Instant now) {
    LensCooldownLocks locks(s);
    const std::string generic_key(kGenericLensKey);
    auto& shared = s.lens_cooldowns.value;
    auto& users = s.lens_user_cooldowns.value;
    shared[generic_key] = now;
    shared[request.id] = now;
    users[std::pair{generic_key, viewer}] = now;
    users[std::pair{request.id, viewer}] = now;
    if (users.size() > kUserCooldownEntries)
        std::erase_if(users, [&](const auto& kv) { return now - kv.second >= kUserCooldownStale; });
}

// Takes the turn of a throttled system text: false while its last sending is
// 9 or fewer whole seconds ago, else stamps now.
bool take_system_turn(StreamingState& s, std::string_view key, Instant now) {
    std::lock_guard lock(s.lens_cooldowns.mu);
    auto& map = s.lens_cooldowns.value;
    const std::string k(key);
    const auto it = map.find(k);
    if (it != map.end() && !cooldown_ready(it->second, kLensSystemReplyQuietSecs + 1, now)) return false;
    map[k] = now;
    return true;
}

void queue_reply(app::App& app, const config::StreamingConfig& cfg, config::PlatformId platform, std::string text) {
    enqueue_chat_message(app, {std::move(text), "command", platform, cfg.sender_mode, std::nullopt, 0});
}

void queue_reply(app::App& app, const config::StreamingConfig& cfg, config::PlatformId platform,
                 std::optional<std::string> text) {
    if (text) queue_reply(app, cfg, platform, std::move(*text));
}

void send_offline_text(app::App& app, StreamingState& s, config::PlatformId platform,
                       const config::StreamingConfig& cfg) {
    if (!take_system_turn(s, kLensOfflineKey, app.clock().now())) return;
    queue_reply(app, cfg, platform, std::string(kLensOfflineText));
}

// What a pick or a typed name stands for; none when nothing matches.
std::optional<ResolvedLens> resolve_choice(app::App& app, const config::StreamingConfig& cfg,
                                                 const LensChatRequest& request, const LensChoice& choice) {
    if (const auto* pick = std::get_if<LensPick>(&choice))
        return resolve_chat_lens_command(app, cfg.lenses, *pick, request.id);
    return match_lens_by_name(cfg.lenses, load_lens_catalog(app), std::get<std::string>(choice));
}

// The answer to a request that found no lens; none for a pick.
std::optional<std::string> nothing_found_text(const IncomingChatMessage& message, const LensChatRequest& request,
                                              const LensChoice& choice) {
    const auto* typed = std::get_if<std::string>(&choice);
    if (!typed) return std::nullopt;
    std::string text = "\U0001F3AD " + message.user_name;
    if (typed->empty())
        text += ": try !" + request.trigger + " \"name\" \u2014 !lenses lists what's available";
    else
        text += ": no lens matching \"" + *typed + "\" \u2014 try !lenses";
    return config::truncate_chars(text, kReplyChars);
}

// The activity, notice, usage event and use count of a lens that went out.
void note_fired(app::App& app, const IncomingChatMessage& message, const std::string& currency_name,
                const ResolvedLens& lens, std::uint32_t price) {
    const std::string_view platform = config::platform_id_name(message.platform);
    engine::record_activity(app, platform, message.user_name, lens.display_name, price, currency_name, "command");
    engine::emit_streaming_notify(app, engine::NotifyKind::lens, platform, message.user_name, lens.display_name,
                                  price, price > 0 ? std::string_view(currency_name) : std::string_view{});
    app::track_event(app, "lenses_chat_fire");
    record_lens_usage(app, lens.reference.id, lens.display_name);
}

LensChatRequest request_from(const LensCommand& c) {
    return {c.id, c.trigger, c.spend_reply_template, c.price, c.cooldown_seconds, c.user_cooldown_seconds,
            c.duration_ms, c.permission};
}

LensChatRequest request_from(const LensGenericCommand& g) {
    return {std::string(kGenericLensKey), g.trigger, g.spend_reply_template, g.price, g.cooldown_seconds,
            g.user_cooldown_seconds, g.duration_ms, g.permission};
}

}  // namespace

std::string typed_lens_name(std::string_view rest) {
    std::string_view s = trim_ws(rest);
    const auto quote = [](char c) { return c == '"' || c == '\''; };
    while (!s.empty() && quote(s.front())) s.remove_prefix(1);
    while (!s.empty() && quote(s.back())) s.remove_suffix(1);
    return std::string(trim_ws(s));
}

void fire_lens_chat_command(app::App& app, const IncomingChatMessage& message, const config::StreamingConfig& cfg,
                            const LensChatRequest& request, const LensChoice& choice, std::shared_ptr<void> hold) {
    if (message.permission < static_cast<std::uint8_t>(request.permission)) return;
    auto state_ptr = app.states().get<StreamingState>();
    if (!state_ptr) return;
    StreamingState& state = *state_ptr;
    const Instant now = app.clock().now();
    if (cooling(state, cfg.lenses.generic, request, message.user_id, now)) return;

    const std::string_view platform = config::platform_id_name(message.platform);
    const auto& tickets = cfg.tickets;
    if (tickets.enabled) {
        betting::ledger_touch_viewer(app, platform, message.user_id, message.user_name);
        if (betting::ledger_is_banned(app, platform, message.user_id)) return;
    }
    if (state.effects_panic.load() || !cfg.automation_enabled || !cfg.lenses.enabled ||
        (cfg.effects.pause_in_ranked && state.ranked.load()) || (cfg.effects.pause_in_tense && state.tense.load()))
        return;
    if (!lens_cam_connected(app)) {
        send_offline_text(app, state, message.platform, cfg);
        return;
    }

    const auto lens = resolve_choice(app, cfg, request, choice);
    if (!lens) {
        queue_reply(app, cfg, message.platform, nothing_found_text(message, request, choice));
        return;
    }
    stamp(state, request, message.user_id, now);

    auto nonce = new_random_token();
    if (!nonce) return;

    const std::uint32_t price = tickets.enabled ? request.price : 0;
    std::optional<std::string> spent_text;
    if (price > 0) {
        const bool paid = betting::ledger_spend(app, platform, message.user_id, price, request.trigger);
        const std::int64_t balance = betting::ledger_balance(app, platform, message.user_id);
        if (!paid) {
            queue_reply(app, cfg, message.platform,
                        render_spend_reply(tickets.insufficient_template, message.user_name, request.trigger, price,
                                           tickets.currency_name, balance));
            return;
        }
        const std::string& tmpl =
            request.spend_reply_template ? *request.spend_reply_template : tickets.spend_reply_template;
        spent_text = render_spend_reply(tmpl, message.user_name, request.trigger, price, tickets.currency_name, balance);
    }
    // The page's answer comes on the runtime; what follows it (a refund, or
    // the use noted and the spend answered) writes to the stores, so it runs
    // on the blocking pool, or there and then when that pool is full.
    auto after = [&app, message, lens = *lens, price, spent_text = std::move(spent_text),
                  currency = tickets.currency_name, sender = cfg.sender_mode,
                  hold = std::move(hold)](bool fired) mutable {
        auto follow_up = [&app, message = std::move(message), lens = std::move(lens), price,
                          spent_text = std::move(spent_text), currency = std::move(currency), sender,
                          hold = std::move(hold), fired]() mutable {
            const std::string_view platform = config::platform_id_name(message.platform);
            if (!fired) {
                if (price > 0)
                    betting::ledger_credit(app, platform, message.user_id, "", price, "refund", std::nullopt);
                return;
            }
            note_fired(app, message, currency, lens, price);
            if (spent_text) enqueue_chat_message(app, {std::move(*spent_text), "command", message.platform, sender,
                                                       std::nullopt, 0});
        };
        auto task = std::make_shared<decltype(follow_up)>(std::move(follow_up));
        if (!app.runtime().spawn_blocking([task] { (*task)(); })) (*task)();
    };
    fire_lens_from_chat(app, *nonce, *lens, request.duration_ms, std::move(after));
}

void run_lens_chat_command(app::App& app, const LensCommand& command, const IncomingChatMessage& message,
                           const config::StreamingConfig& config, std::shared_ptr<void> hold) {
    fire_lens_chat_command(app, message, config, request_from(command), LensChoice(command.pick), std::move(hold));
}

void run_generic_lens_chat_command(app::App& app, const IncomingChatMessage& message,
                                   const config::StreamingConfig& config, std::string_view lens_name,
                                   std::shared_ptr<void> hold) {
    fire_lens_chat_command(app, message, config, request_from(config.lenses.generic),
                           LensChoice(typed_lens_name(lens_name)), std::move(hold));
}

bool take_lens_chat_command(app::App& app, const config::StreamingConfig& cfg, const IncomingChatMessage& message,
                            const ParsedChatCommand& cmd, std::shared_ptr<void>& hold) {
    if (!cfg.lenses.enabled || !app::feature_flag("lenses", true)) return false;
    const auto& lenses = cfg.lenses.commands;
    auto lens =
        std::find_if(lenses.begin(), lenses.end(), [&](const auto& l) { return l.enabled && l.trigger == cmd.name; });
    if (lens != lenses.end()) {
        run_lens_chat_command(app, *lens, message, cfg, std::move(hold));
        return true;
    }
    if (cfg.lenses.generic.enabled && cfg.lenses.generic.trigger == cmd.name) {
        run_generic_lens_chat_command(app, message, cfg, cmd.rest, std::move(hold));
        return true;
    }
    if (cfg.lenses.help.enabled && cmd.name == "lenses") {
        send_throttled_system_reply(app, SystemReply::lens_help, message.platform, cfg);
        return true;
    }
    return false;
}

void send_throttled_system_reply(app::App& app, SystemReply reply, config::PlatformId platform,
                                 const config::StreamingConfig& config) {
    auto state_ptr = app.states().get<StreamingState>();
    if (!state_ptr) return;
    StreamingState& state = *state_ptr;
    if (reply == SystemReply::lens_camera_offline || !lens_cam_connected(app)) {
        send_offline_text(app, state, platform, config);
        return;
    }
    if (!take_system_turn(state, kLensHelpKey, app.clock().now())) return;
    const std::string list =
        lens_commands_list_text(config.lenses, load_lens_catalog(app), config.tickets.currency_name);
    if (list.empty()) return;
    std::string text = config::trim_to_chat_limit(std::string(kLensHelpPrefix) + list);
    if (!text.empty()) queue_reply(app, config, platform, std::move(text));
}

}  // namespace qivo::lens
