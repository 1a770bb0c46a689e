#include "streaming/bot/chat_handler.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/remote_config.hpp"
#include "app/service_requests.hpp"
#include "core/diag.hpp"
#include "core/drop_log.hpp"
#include "core/task_pool.hpp"
#include "core/text.hpp"
#include "streaming/betting/bet_chat.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/bot/builtin_replies.hpp"
#include "streaming/bot/command_families.hpp"
#include "streaming/bot/flash_raffles.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/effects_player.hpp"
#include "streaming/engine/streaming_hooks.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::bot {

namespace {

using config::ChatCommand;
using config::StreamingConfig;
using engine::EffectSpec;
using engine::StreamingState;

// The chat bot's own pool, stopped with the app's workers (before the
// states its tasks read go away), and the count of lines in flight: handed
// over and not yet done, a line that waits for an outside answer included.
struct ChatCommandPool {
    explicit ChatCommandPool(Clock& clock)
        : pool("chat-commands", kChatCommandThreads, kChatLinesInFlight, clock, TaskPool::WhenFull::Refuse),
          refusals(clock) {}

    // Counts a line given up and says so at most once a minute.
    void refuse() {
        std::optional<std::uint64_t> due;
        {
            std::lock_guard lock(refusals_mu);
            due = refusals.note();
        }
        if (due)
            diag("chat-commands", fmt::format("{} lines in flight, a line was left unanswered ({} so far)",
                                              kChatLinesInFlight, *due));
    }

    TaskPool pool;
    std::atomic<std::size_t> in_flight{0};
    std::mutex refusals_mu;
    DropLog refusals;
};

std::int64_t whole_secs_since(Clock::Instant then, Clock::Instant now) {
    return now <= then ? 0 : std::chrono::floor<std::chrono::seconds>(now - then).count();
}

bool output_on(const StreamingConfig& cfg, config::PlatformId platform) {
    return platform == config::PlatformId::Twitch ? cfg.outputs.twitch : cfg.outputs.kick;
}

// Queues a reply to the platform a message came from.
void reply(app::App& app, config::SenderIdentity sender, config::PlatformId platform, std::string text,
           std::string_view tag) {
    enqueue_chat_message(app, {.text = std::move(text),
                               .event = std::string(tag),
                               .platform = platform,
                               .sender = sender,
                               .not_before = std::nullopt,
                               .attempts = 0});
}

void reply(app::App& app, config::SenderIdentity sender, const IncomingChatMessage& message, std::string text,
           std::string_view tag) {
    reply(app, sender, message.platform, std::move(text), tag);
}

// The hub page link, at most once per ten seconds across platforms; while
// the hub link is down the page does not exist, and the bot says so.
void hub_link_reply(app::App& app, StreamingState& state, const StreamingConfig& cfg,
                    const IncomingChatMessage& message) {
    const auto link = hub_page_link(app);
    if (!link) return;
    {
        const auto now = app.clock().now();
        std::lock_guard lock(state.hub_link_reply_last.mu);
        auto& last = state.hub_link_reply_last.value;
        if (last && whole_secs_since(*last, now) <= kHubLinkQuietSecs) return;
        last = now;
    }
    if (!state.hub_link_connected.load()) {
        reply(app, cfg.sender_mode, message, replace_all(std::string(kHubPageDownText), "{user}", message.user_name),
              "hub_command");
        return;
    }
    std::string text = config::trim_to_chat_limit(replace_all(cfg.hub.announce.message, "{link}", *link));
    if (text.empty()) return;
    reply(app, cfg.sender_mode, message, std::move(text), "hub_command");
}

// The GIF family, the families registered at set-up and the betting family;
// true when one of them took the command.
bool command_family_takes(app::App& app, const StreamingConfig& cfg, const IncomingChatMessage& message,
                          const ParsedChatCommand& cmd, std::shared_ptr<void>& hold) {
    if (join_flash_raffle(app, message, cfg, cmd.name)) return true;
    if (cfg.giphy.enabled) {
        const auto& gifs = cfg.giphy.commands;
        auto gif = std::find_if(gifs.begin(), gifs.end(), [&](const auto& g) { return g.enabled && g.trigger == cmd.name; });
        if (gif != gifs.end()) {
            run_giphy_chat_command(app, *gif, message, cfg, cmd.rest, std::move(hold));
            return true;
        }
    }
    if (auto hooks = engine::streaming_hooks(app))
        for (const auto& family : hooks->chat_families)
            if (family(app, cfg, message, cmd, hold)) return true;
    return cfg.betting.enabled && cfg.tickets.enabled && betting::handle_bet_command(app, message, cfg, cmd.name, cmd.rest);
}

// Checks both cooldowns of the command and, when both are ready, stamps
// them, as one step.
bool take_cooldowns(app::App& app, StreamingState& state, const ChatCommand& command,
                    const IncomingChatMessage& message) {
    const auto now = app.clock().now();
    std::lock_guard global_lock(state.command_cooldowns.mu);
    std::lock_guard user_lock(state.command_user_cooldowns.mu);
    auto& global = state.command_cooldowns.value;
    auto& users = state.command_user_cooldowns.value;
    const auto user_key = std::pair{command.id, message.user_id};
    const auto g = global.find(command.id);
    const auto u = users.find(user_key);
    if (!cooldown_ready(g == global.end() ? std::nullopt : std::optional(g->second), command.cooldown_seconds, now) ||
        !cooldown_ready(u == users.end() ? std::nullopt : std::optional(u->second), command.user_cooldown_seconds,
                        now))
        return false;
    global[command.id] = now;
    users[user_key] = now;
    if (users.size() > kUserCooldownEntries)
        std::erase_if(users, [&](const auto& kv) { return now - kv.second >= kUserCooldownStale; });
    return true;
}

std::uint64_t cooling_secs(std::uint64_t class_wait, const ChatCommand& command) {
    return std::max<std::uint64_t>({class_wait, command.cooldown_seconds, command.user_cooldown_seconds});
}

// After an effect did not fire: the cooling-down text when its class cools,
// else for a key press the input text.
void effect_refused_reply(app::App& app, const StreamingConfig& cfg, const IncomingChatMessage& message,
                          const ChatCommand& command, const EffectSpec& spec) {
    if (auto wait = engine::effect_class_cooldown_remaining(app, spec)) {
        send_cooldown_reply(app, cfg.sender_mode, message, command.name, cooling_secs(*wait, command));
    } else if (spec.kind == engine::EffectKind::game_keypress) {
        if (auto text = render_spend_reply(kInputFailedText, message.user_name, command.name, command.price,
                                           cfg.tickets.currency_name, 0))
            reply(app, cfg.sender_mode, message, std::move(*text), "command");
    }
}

enum class EffectOutcome { stop, normal_reply };

// The effect of a configured command, paid from the ledger when it has a
// price; says whether the command's normal reply follows.
EffectOutcome run_effect(app::App& app, StreamingState& state, const StreamingConfig& cfg,
                         const IncomingChatMessage& message, const ChatCommand& command, const EffectSpec& spec) {
    const auto& effects = cfg.effects;
    if (!effects.enabled || state.effects_panic.load() || (effects.pause_in_ranked && state.ranked.load()) ||
        (effects.pause_in_tense && state.tense.load()) ||
        (spec.kind == engine::EffectKind::game_keypress && !effects.game_input_enabled))
        return EffectOutcome::stop;
    if (auto wait = engine::effect_class_cooldown_remaining(app, spec)) {
        send_cooldown_reply(app, cfg.sender_mode, message, command.name, cooling_secs(*wait, command));
        return EffectOutcome::stop;
    }
    const std::string_view platform = config::platform_id_name(message.platform);
    const auto& tickets = cfg.tickets;
    if (tickets.enabled && command.price > 0) {
        const bool paid = betting::ledger_spend(app, platform, message.user_id, command.price, command.name);
        const std::int64_t balance = betting::ledger_balance(app, platform, message.user_id);
        if (!paid) {
            if (auto text = render_spend_reply(tickets.insufficient_template, message.user_name, command.name,
                                               command.price, tickets.currency_name, balance))
                reply(app, cfg.sender_mode, message, std::move(*text), "command");
            return EffectOutcome::stop;
        }
        if (!engine::fire_effect(app, spec, engine::EffectFireSource::chat, message.user_name)) {
            betting::ledger_credit(app, platform, message.user_id, "", command.price, "refund", std::nullopt);
            effect_refused_reply(app, cfg, message, command, spec);
            return EffectOutcome::stop;
        }
        engine::record_activity(app, platform, message.user_name, spec.label, command.price, tickets.currency_name,
                                "command");
        engine::emit_streaming_notify(app, engine::NotifyKind::effect, platform, message.user_name, spec.label,
                                      command.price, tickets.currency_name);
        const std::string& tmpl =
            command.spend_reply_template ? *command.spend_reply_template : tickets.spend_reply_template;
        auto text =
            render_spend_reply(tmpl, message.user_name, command.name, command.price, tickets.currency_name, balance);
        if (!text) return EffectOutcome::normal_reply;
        reply(app, cfg.sender_mode, message, std::move(*text), "command");
        return EffectOutcome::stop;
    }
    if (engine::fire_effect(app, spec, engine::EffectFireSource::chat, message.user_name)) {
        engine::record_activity(app, platform, message.user_name, spec.label, 0, tickets.currency_name, "command");
        engine::emit_streaming_notify(app, engine::NotifyKind::effect, platform, message.user_name, spec.label, 0);
    } else {
        effect_refused_reply(app, cfg, message, command, spec);
    }
    return EffectOutcome::normal_reply;
}

}  // namespace

void hand_over_chat_command(app::App& app, IncomingChatMessage message) {
    bool created = false;
    auto runner = app.states().get_or_put<ChatCommandPool>([&] {
        created = true;
        return std::make_shared<ChatCommandPool>(app.clock());
    });
    if (created) {
        auto closer = [runner](std::stop_token stop) {
            std::mutex mu;
            std::condition_variable_any cv;
            std::unique_lock lock(mu);
            cv.wait(lock, stop, [] { return false; });
            runner->pool.cancel_queued();
            runner->pool.shutdown();
        };
        if (!app.workers().spawn("chat-commands", closer)) runner->pool.shutdown();
    }
    if (runner->in_flight.fetch_add(1) >= kChatLinesInFlight) {
        runner->in_flight.fetch_sub(1);
        runner->refuse();
        return;
    }
    // Held until the line is done, also across its wait for an answer.
    std::shared_ptr<void> hold(nullptr, [runner](void*) { runner->in_flight.fetch_sub(1); });
    if (!runner->pool.post([&app, message = std::move(message), hold]() mutable {
            handle_chat_command(app, message, std::move(hold));
        }))
        runner->refuse();
}

void handle_chat_command(app::App& app, const IncomingChatMessage& message, std::shared_ptr<void> hold) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    const StreamingConfig cfg = engine::engine_effective_config(app);
    if (!cfg.commands.enabled || !cfg.automation_enabled || !output_on(cfg, message.platform)) return;
    const auto cmd = parse_chat_command(message.text);
    if (!cmd) return;
    // A command line makes its viewer known to the ledger whatever it gets
    // back, so a grant by chat name finds a viewer whose command was
    // answered by the hub link, a raffle or a bet, or fell in a cooldown.
    const std::string_view platform = config::platform_id_name(message.platform);
    if (cfg.tickets.enabled) betting::ledger_touch_viewer(app, platform, message.user_id, message.user_name);

    if (cfg.hub.enabled && cfg.hub.announce.command_enabled && (cmd->name == "page" || cmd->name == "hub")) {
        hub_link_reply(app, *state, cfg, message);
        return;
    }
    if (command_family_takes(app, cfg, message, *cmd, hold)) return;

    const auto& list = cfg.commands.list;
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const ChatCommand& c) { return c.enabled && c.name == cmd->name; });
    if (found == list.end()) return;
    const ChatCommand& command = *found;
    if (message.permission < static_cast<std::uint8_t>(command.permission)) return;
    if (!take_cooldowns(app, *state, command, message)) return;

    if (cfg.tickets.enabled && betting::ledger_is_banned(app, platform, message.user_id)) return;
    if (command.action) {
        const std::string_view action = trim_ws(*command.action);
        const auto& specs = cfg.effects.specs;
        auto spec = std::find_if(specs.begin(), specs.end(), [&](const EffectSpec& s) { return s.id == action; });
        if (!action.empty() && spec != specs.end() &&
            run_effect(app, *state, cfg, message, command, *spec) == EffectOutcome::stop)
            return;
    }
    render_builtin_reply(app, list, command, message,
                         [&app, sender = cfg.sender_mode, platform = message.platform,
                          hold = std::move(hold)](std::string text) {
                             if (trim_ws(text).empty()) return;
                             reply(app, sender, platform, std::move(text), "command");
                         });
}

bool cooldown_ready(std::optional<Clock::Instant> last, std::uint32_t cooldown_secs, Clock::Instant now) {
    return cooldown_secs == 0 || !last || whole_secs_since(*last, now) >= static_cast<std::int64_t>(cooldown_secs);
}

void send_cooldown_reply(app::App& app, config::SenderIdentity sender, const IncomingChatMessage& message,
                         std::string_view command, std::uint64_t seconds) {
    std::string text = replace_all(std::string(kCooldownReplyText), "{user}", message.user_name);
    text = replace_all(std::move(text), "{command}", command);
    text = replace_all(std::move(text), "{seconds}", std::to_string(seconds));
    reply(app, sender, message, std::move(text), "command");
}

std::optional<std::string> render_spend_reply(std::string_view tmpl, std::string_view user, std::string_view command,
                                              std::uint32_t price, std::string_view currency, std::int64_t balance) {
    if (trim_ws(tmpl).empty()) return std::nullopt;
    std::string text = render_reply_template(tmpl, game::EventContext{},
                                             {{"user", std::string(user)},
                                              {"command", std::string(command)},
                                              {"price", std::to_string(price)},
                                              {"currency", std::string(currency)},
                                              {"balance", std::to_string(balance)}});
    if (trim_ws(text).empty()) return std::nullopt;
    return text;
}

std::string render_reply_template(std::string_view tmpl, const game::EventContext& context,
                                  const std::vector<std::pair<std::string_view, std::string>>& values) {
    return config::render_template(config::fill_placeholder_pairs(std::string(tmpl), values), context);
}

std::optional<std::string> hub_page_link(app::App& app) {
    auto login = engine::streamer_login(app);
    // An account stored without its login has no page.
    if (!login || login->empty()) return std::nullopt;
    return std::string(app::kProductWebsite) + "/@" + *login;
}

}  // namespace qivo::streaming::bot
