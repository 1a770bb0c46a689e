/*
 * Holds a Twitch EventSub websocket session and turns its notifications into chat commands, ticket
 * credits and fired effects. The supervisor starts each attempt through run_eventsub_connection,
 * which waits for the welcome, creates the subscriptions over Helix with that session id, then
 * reads until the connection ends. Notifications go to a handler picked by subscription type. What
 * to subscribe to comes from the settings and the scopes of the streamer's token and is worked out
 * again while connected. SessionSubscriptions remembers what was made or refused, so a reconnect
 * or a later check does not ask twice.
 */
#include "streaming/chat/eventsub.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/json_parse.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/engine/chat_message.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/bot/engage.hpp"
#include "streaming/bot/poke_tick.hpp"
#include "streaming/clients/platform_requests.hpp"
#include "streaming/clients/service_bases.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "streaming/engine/bot_status.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/effects_player.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::chat {

namespace {

using nlohmann::json;
using End = AttemptOutcome::End;

// A kind is wanted only when the streamer's token lists its scope, so a missing scope leaves the
// kind out instead of sending a request that Twitch would refuse.
constexpr std::string_view kScopeChat = "user:read:chat";
constexpr std::string_view kScopeSubscriptions = "channel:read:subscriptions";
constexpr std::string_view kScopeRedemptions = "channel:read:redemptions";
// Caps the factor that the gift rate is multiplied by: a total of 250,000 on the wire counts as
// 100,000.
constexpr std::int64_t kMaxGiftCount = 100'000;

EventSubEnd ended(End end, std::string error = {}) { return EventSubEnd{end, std::move(error)}; }

// Null stands for a value of another type as well as for no value, so one check is enough before
// get_ref<const std::string&>, which throws on anything but a string.
const json* string_member(const json& object, std::string_view key) {
    const json* value = json_member(object, key);
    return value && value->is_string() ? value : nullptr;
}
// The fallback replaces a missing or non-string value only; an empty string is returned as it is.
std::string string_or(const json& object, std::string_view key, std::string_view fallback) {
    const json* value = string_member(object, key);
    return value ? value->get<std::string>() : std::string(fallback);
}
// Only a JSON true counts. The string "true" or the number 1 reads as false, so a flag sent in
// another form is treated as not set.
bool is_true(const json& object, std::string_view key) {
    const json* value = json_member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

bool has_scope(const engine::StoredTokens& account, std::string_view scope) {
    return std::ranges::find(account.scopes, scope) != account.scopes.end();
}

// `type` views a string literal, so rows can be copied and returned without owning any text.
struct Subscription {
    std::string_view type;
    bool with_user;  // the condition also names the user (chat)
};

// The subscriptions to create, in order.
std::vector<Subscription> wanted_subscriptions(const EventSubWants& wants) {
    std::vector<Subscription> rows;
    if (wants.chat) rows.push_back({"channel.chat.message", true});
    // One wanted kind gives two rows here, so with all three kinds wanted four requests are sent.
    if (wants.subscriptions) {
        rows.push_back({"channel.subscribe", false});
        rows.push_back({"channel.subscription.gift", false});
    }
    if (wants.redemptions) rows.push_back({"channel.channel_points_custom_reward_redemption.add", false});
    return rows;
}

// What one connection asked Twitch for, kept across a "session_reconnect"
// (Twitch moves the subscriptions with the session): each kind made, or
// refused while it stays wanted.
struct SessionSubscriptions {
    // Nothing clears these flags during a connection. A kind switched off in the settings stays
    // subscribed, and switching it on again sends no second request. The subscription and
    // redemption handlers therefore check the settings for each event.
    EventSubWants made;
    EventSubWants refused;
};

// The kinds `wants` holds that `held` does not.
EventSubWants missing(const EventSubWants& wants, const EventSubWants& held) {
    return {.chat = wants.chat && !held.chat,
            .subscriptions = wants.subscriptions && !held.subscriptions,
            .redemptions = wants.redemptions && !held.redemptions};
}

// Creates the subscriptions of `kinds` for `session_id` and marks each kind
// made or refused: success when one was made. The subscription and gift
// rows are one kind, made when either was.
Status create_subscriptions(app::App& app, const std::string& session_id, const EventSubWants& kinds,
                            SessionSubscriptions& held) {
    // This return and the one for empty rows leave `held` untouched, so nothing is marked refused
    // and a later check can ask for the same kinds again.
    auto credentials = engine::twitch_streamer_credentials(app);
    if (!credentials) return fail(std::string(kEventSubNoCredentials));
    auto rows = wanted_subscriptions(kinds);
    if (rows.empty()) return fail(std::string(kEventSubNothingRequested));
    std::string last_error;
    EventSubWants made;
    // A failed row does not stop the ones after it, and last_error keeps the latest failure only.
    for (const auto& row : rows) {
        json condition{{"broadcaster_user_id", credentials->user_id}};
        // The chat condition needs a reading user besides the channel. The streamer reads their
        // own chat, so both ids are the same.
        if (row.with_user) condition["user_id"] = credentials->user_id;
        json body{{"type", row.type},
                  {"version", "1"},
                  {"condition", std::move(condition)},
                  {"transport", {{"method", "websocket"}, {"session_id", session_id}}}};
        // Twitch checks the client id against the token, so both are taken from the same
        // credentials.
        auto request = helix_request("POST", "eventsub/subscriptions", credentials->access_token,
                                     credentials->client_id);
        with_json_body(request, body);
        auto outcome = send_platform_request(std::move(request));
        // No outcome means no HTTP answer at all, so its own error text is kept; any 2xx answer
        // counts as made.
        if (!outcome) {
            last_error = outcome.error().text();
        } else if (outcome->status >= 200 && outcome->status < 300) {
            (row.with_user ? made.chat : row.type.starts_with("channel.channel_points") ? made.redemptions
                                                                                         : made.subscriptions) = true;
        } else {
            last_error = "eventsub subscribe " + std::string(row.type) +
                         " failed: HTTP " + std::to_string(outcome->status) + " " + body_text(*outcome);
        }
    }
    // Merged with |= because a later call may carry only some kinds. Creating redemptions on a
    // session that already has chat must leave made.chat true, or the next check would request
    // chat again.
    held.made.chat |= made.chat;
    held.made.subscriptions |= made.subscriptions;
    held.made.redemptions |= made.redemptions;
    // A kind counts as refused only if this call asked for it and none of its rows succeeded,
    // whether Twitch said no or the request never got through. With channel.subscribe answered 403
    // and channel.subscription.gift 202, subscriptions are made and not refused.
    held.refused.chat |= kinds.chat && !made.chat;
    held.refused.subscriptions |= kinds.subscriptions && !made.subscriptions;
    held.refused.redemptions |= kinds.redemptions && !made.redemptions;
    if (made.any()) return {};
    return fail(std::move(last_error));
}

// A kind the settings stopped asking for may be asked again.
void forget_refusals(SessionSubscriptions& held, const EventSubWants& wants) {
    // A refusal survives only while its kind is still wanted, so one check has to see the kind
    // unwanted. Turning it off and on between two checks changes nothing.
    held.refused.chat &= wants.chat;
    held.refused.subscriptions &= wants.subscriptions;
    held.refused.redemptions &= wants.redemptions;
}

// While connected: the kinds the settings ask for now (a reward mapped to
// an effect, the effects switch turned on, ...) and the connection has not
// made are made on the same session, so nothing waits for a reconnect. A
// refusal is told with the connection's status and not asked again while
// the kind stays wanted.
void subscribe_newly_wanted(app::App& app, const std::string& session_id, const EventSubWants& wants,
                            SessionSubscriptions& held) {
    // Has to run before the early return below: otherwise a kind switched off while there is
    // nothing to create would keep its refusal.
    forget_refusals(held, wants);
    EventSubWants held_or_refused{.chat = held.made.chat || held.refused.chat,
                                  .subscriptions = held.made.subscriptions || held.refused.subscriptions,
                                  .redemptions = held.made.redemptions || held.refused.redemptions};
    // With chat made and a reward newly mapped, wants holds chat and redemptions, held_or_refused
    // holds chat, and only redemptions is left to create.
    const EventSubWants todo = missing(wants, held_or_refused);
    if (!todo.any()) return;
    // Reported as connected together with the error, because the session goes on serving the kinds
    // it already has.
    if (auto st = create_subscriptions(app, session_id, todo, held); !st)
        commands::report_twitch_bot_status(app, true, st.error());
}

// The welcome's session id and keep-alive interval.
struct Welcome {
    std::string session_id;
    // The default stays when the welcome has no usable interval: a missing field, null, a fraction
    // or a negative number.
    std::uint64_t keepalive_secs = kEventSubDefaultKeepaliveSecs;
};

// A message without metadata gives an empty type, which matches none of the types compared
// against, so it is passed over.
std::string message_type(const json& message) {
    const json* metadata = json_member(message, "metadata");
    return metadata ? string_or(*metadata, "message_type", "") : std::string();
}

// None for any other message type and for a welcome without a string id, since no subscription can
// be created without the session id.
std::optional<Welcome> read_welcome(const json& message) {
    if (message_type(message) != "session_welcome") return std::nullopt;
    const json* payload = json_member(message, "payload");
    const json* session = payload ? json_member(*payload, "session") : nullptr;
    const json* id = session ? string_member(*session, "id") : nullptr;
    if (!id) return std::nullopt;
    Welcome welcome{id->get<std::string>()};
    const json* keepalive = json_member(*session, "keepalive_timeout_seconds");
    // Parsed non-negative numbers are held as unsigned and take this branch; the signed one below
    // accepts a non-negative value held as signed and lets a negative one fall through to the
    // default.
    if (keepalive && keepalive->is_number_unsigned()) welcome.keepalive_secs = keepalive->get<std::uint64_t>();
    else if (keepalive && keepalive->is_number_integer() && keepalive->get<std::int64_t>() >= 0)
        welcome.keepalive_secs = static_cast<std::uint64_t>(keepalive->get<std::int64_t>());
    return welcome;
}

// Waits for the welcome; none when it did not come within 20 s or the
// connection ended.
std::optional<Welcome> wait_for_welcome(app::App& app, WsConnection& connection) {
    // Fixed once before the loop, so other messages arriving meanwhile do not lengthen the wait.
    const Clock::Instant deadline = app.clock().now() + kEventSubWelcomeWait;
    for (;;) {
        if (app.clock().now() >= deadline) return std::nullopt;
        WsEvent event = connection.read();
        // A timed-out read ends only that read; going round the loop brings the deadline check
        // back.
        if (event.kind == WsEventKind::TimedOut) continue;
        if (event.kind == WsEventKind::Failed || event.kind == WsEventKind::Stopped ||
            event.kind == WsEventKind::Close)
            return std::nullopt;
        if (event.kind != WsEventKind::Text) continue;
        auto message = parse_json(event.data);
        // Text that is not JSON, like a message that is not a welcome, is skipped and the wait
        // goes on.
        if (!message) continue;
        if (auto welcome = read_welcome(*message)) return welcome;
    }
}

// The reconnect address of a "session_reconnect": only a TLS one is
// followed, so nobody on the path can take the session over plain text.
std::optional<std::string> reconnect_url(const json& message) {
    // When this gives none, the caller's next_url stays empty and its read loop carries on with
    // the present connection.
    const json* payload = json_member(message, "payload");
    const json* session = payload ? json_member(*payload, "session") : nullptr;
    const json* url = session ? string_member(*session, "reconnect_url") : nullptr;
    if (!url) return std::nullopt;
    std::string text = url->get<std::string>();
    if (!text.starts_with("wss://")) return std::nullopt;
    return text;
}

void handle_chat_message(app::App& app, const json& event) {
    const json* source = json_member(event, "source_broadcaster_user_id");
    const json* broadcaster = string_member(event, "broadcaster_user_id");
    // In a shared chat Twitch also delivers lines written in the partner channels, with that
    // channel as the source. They are dropped here, before the chatter is recorded or a command
    // runs. A null source is an ordinary message; a source with no broadcaster id to compare it
    // with is dropped too.
    if (source && source->is_string() && (!broadcaster || *broadcaster != *source)) return;
    const json* chatter = string_member(event, "chatter_user_id");
    const json* message = json_member(event, "message");
    const json* text = message ? string_member(*message, "text") : nullptr;
    if (!chatter || !text) return;
    const std::string& chatter_id = chatter->get_ref<const std::string&>();
    const std::string& line = text->get_ref<const std::string&>();
    std::string name = string_or(event, "chatter_user_name", "");
    // The display name comes first, then the login, then "viewer". The test is for a missing name,
    // so an empty display name is kept.
    if (!string_member(event, "chatter_user_name")) name = string_or(event, "chatter_user_login", "viewer");
    const bool is_broadcaster = broadcaster && broadcaster->get_ref<const std::string&>() == chatter_id;

    const auto bot_id = engine::twitch_bot_user_id(app);
    // Leaves before both steps below, so the bot's own lines neither count as a chatter nor set
    // off a command.
    if (bot_id && *bot_id == chatter_id) return;
    // Stands before the command test so that ordinary lines count as well. A broadcaster kept out
    // of raffles is not recorded but can still give commands.
    if (!is_broadcaster || bot::broadcaster_joins_raffles(app))
        engine::record_chatter(app, config::PlatformId::Twitch, chatter_id, name);

    if (!bot::parse_chat_command(line)) return;
    // Badges serve only to work out the permission, so they are read for commands alone. A missing
    // or malformed list gives no badge ids, and is_broadcaster is passed separately because it
    // comes from comparing ids.
    const json* badges = json_member(event, "badges");
    auto badge_ids = badges && badges->is_array() ? collect_badge_set_ids(*badges) : std::vector<std::string>{};
    bot::hand_over_chat_command(app, bot::IncomingChatMessage{
                                         .user_id = chatter_id,
                                         .user_name = std::move(name),
                                         .text = line,
                                         .platform = config::PlatformId::Twitch,
                                         .permission = bot::chat_permission_from_badges(badge_ids, is_broadcaster),
                                     });
}

// The gifts a notification counts: its integer `total` clamped to
// 1..100000, so 0 and negatives count one; anything else counts one (absent,
// not a number, a fraction, or an integer beyond the signed 64-bit range).
// The reader gives every non-negative integer of the wire as unsigned.
std::int64_t gift_count(const json& event) {
    const json* total = json_member(event, "total");
    if (!total || !total->is_number_integer()) return 1;
    if (total->is_number_unsigned() &&
        total->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return 1;
    return std::clamp<std::int64_t>(total->get<std::int64_t>(), 1, kMaxGiftCount);
}

// Goes from reward id to trigger, then from the trigger's action to an effect spec, taking the
// first match each time. The subscription names no particular reward, so redemptions of unmapped
// rewards arrive too and end here without a reply.
void handle_redemption(app::App& app, const json& event) {
    auto settings = engine::engine_effective_config(app);
    const json* reward = json_member(event, "reward");
    const json* reward_id = reward ? string_member(*reward, "id") : nullptr;
    if (!settings.effects.enabled || !reward_id || reward_id->get_ref<const std::string&>().empty() ||
        settings.tickets.channel_point_triggers.empty())
        return;
    const auto& triggers = settings.tickets.channel_point_triggers;
    auto trigger = std::ranges::find_if(
        triggers, [&](const auto& t) { return t.reward_id == reward_id->get_ref<const std::string&>(); });
    if (trigger == triggers.end()) return;
    const auto& specs = settings.effects.specs;
    auto spec = std::ranges::find_if(specs, [&](const auto& s) { return s.id == trigger->action; });
    if (spec == specs.end()) return;
    const std::string user = string_or(event, "user_name", "viewer");
    const std::string& currency = settings.tickets.currency_name;
    // The activity and the notification follow only an effect that fired. Their amount is 0
    // because a redemption credits no tickets here.
    if (engine::fire_effect(app, *spec, engine::EffectFireSource::redemption, user)) {
        engine::record_activity(app, "twitch", user, spec->label, 0, currency, "redemption");
        engine::emit_streaming_notify(app, engine::NotifyKind::redemption, "twitch", user, spec->label, 0, currency);
        return;
    }
    std::string text;
    // The cooldown is asked for only after firing failed and decides just the wording: 12 seconds
    // left tells the viewer to try again in 12s, and no cooldown gives the general apology.
    if (auto wait = engine::effect_class_cooldown_remaining(app, *spec))
        text = "\u23f3 @" + user + ": " + spec->label + " is cooling down \u2014 try again in " +
               std::to_string(*wait) + "s.";
    else
        text = "\u26a0\ufe0f @" + user + ": " + spec->label + " couldn't run right now \u2014 sorry!";
    bot::enqueue_chat_message(app, bot::OutgoingChatMessage{.text = std::move(text),
                                                            .event = "command",
                                                            .platform = config::PlatformId::Twitch,
                                                            .sender = settings.sender_mode,
                                                            .not_before = std::nullopt,
                                                            .attempts = 0});
}

}  // namespace

// The address each connection attempt starts from; a session_reconnect replaces it for the rest of
// that attempt.
std::string eventsub_url() { return twitch_eventsub_base() + "/ws"; }

// Gives no kinds when the store cannot be read or holds no streamer token. That keeps the
// supervisor's `wanted` false and ends a running connection at its next timed-out read.
EventSubWants eventsub_wanted(app::App& app) {
    auto record = engine::read_streaming_store_key(app);
    if (!record || !record->twitch_streamer || record->twitch_streamer->access_token.empty()) return {};
    const auto& account = *record->twitch_streamer;
    auto settings = engine::engine_effective_config(app);
    const auto& tickets = settings.tickets;
    EventSubWants wants;
    wants.chat = settings.commands.enabled && has_scope(account, kScopeChat);
    // Either rate is enough, since both rows belong to one kind. With twitch_sub at 0 and
    // twitch_gift_sub at 5 both rows are created, and the notification handler drops the plain
    // subs.
    wants.subscriptions = tickets.enabled && (tickets.earn.twitch_sub != 0 || tickets.earn.twitch_gift_sub != 0) &&
                          has_scope(account, kScopeSubscriptions);
    wants.redemptions = settings.effects.enabled && !tickets.channel_point_triggers.empty() &&
                        has_scope(account, kScopeRedemptions);
    return wants;
}

// Built from the expiry time, so the token text itself is never passed around. 0 means there is no
// streamer account.
std::uint64_t twitch_token_fingerprint(app::App& app) {
    auto record = engine::read_streaming_store_key(app);
    if (!record || !record->twitch_streamer) return 0;
    return static_cast<std::uint64_t>(record->twitch_streamer->expires_at);
}

Clock::Instant saturating_deadline(Clock::Instant now, std::uint64_t secs) {
    using Secs = std::chrono::seconds;
    // Whole seconds left before the clock's largest value. Adding more than that would overflow
    // the time point, so with 100 seconds of room 99 gives now + 99 s, while 100 or more gives the
    // maximum.
    const auto room = std::chrono::duration_cast<Secs>(Clock::Instant::max() - now).count();
    if (room <= 0 || secs >= static_cast<std::uint64_t>(room)) return Clock::Instant::max();
    return now + Secs(static_cast<Secs::rep>(secs));
}

// Narrows an amount for display only: -5 shows as 0 and 5,000,000,000 as 4,294,967,295. The ledger
// and the chat reply get the full amount.
std::uint32_t shown_amount(std::int64_t amount) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(amount, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Keeps the order and any duplicates, and skips a badge whose set_id is not a string.
std::vector<std::string> collect_badge_set_ids(const json& badges) {
    std::vector<std::string> ids;
    if (!badges.is_array()) return ids;
    for (const auto& badge : badges)
        if (const json* id = string_member(badge, "set_id")) ids.push_back(id->get<std::string>());
    return ids;
}

void credit_twitch_event(app::App& app, const json& event, std::int64_t amount, std::string_view reason,
                         std::string_view event_id, std::string_view label, std::string_view event_text,
                         const config::StreamingConfig& settings) {
    const json* user = string_member(event, "user_id");
    if (!user || user->get_ref<const std::string&>().empty()) return;
    const std::string& viewer = user->get_ref<const std::string&>();
    const json* broadcaster = string_member(event, "broadcaster_user_id");
    // The streamer earns nothing from events on their own channel. Without a broadcaster id there
    // is nothing to compare, and the credit goes ahead.
    if (broadcaster && broadcaster->get_ref<const std::string&>() == viewer) return;
    const std::string name = string_or(event, "user_name", "viewer");
    // The credit comes first, and when it returns false nothing else happens, so the activity
    // list, the notification and the chat reply never tell of tickets that were not credited.
    if (!betting::ledger_credit(app, "twitch", viewer, name, amount, reason, std::string(event_id))) return;
    const std::string& currency = settings.tickets.currency_name;
    engine::record_activity(app, "twitch", name, label, shown_amount(amount), currency, "earn");
    engine::emit_streaming_notify(app, engine::NotifyKind::earn, "twitch", name, label, shown_amount(amount),
                                  currency);
    bot::post_earn_reply(app, settings, config::PlatformId::Twitch, viewer, name, amount, event_text);
}

// Chooses the handler by the subscription's type; a type not listed here, or a message without an
// event object, is dropped without effect.
void handle_eventsub_notification(app::App& app, const json& message) {
    const json* payload = json_member(message, "payload");
    const json* subscription = payload ? json_member(*payload, "subscription") : nullptr;
    const json* type = subscription ? string_member(*subscription, "type") : nullptr;
    const json* event = payload ? json_member(*payload, "event") : nullptr;
    if (!type || !event || !event->is_object()) return;
    const std::string& kind = type->get_ref<const std::string&>();
    const json* metadata = json_member(message, "metadata");
    // Twitch repeats the same message id when it delivers a notification again. Ticket credits
    // hand it on to the ledger; it is empty when the metadata lacks it.
    const std::string event_id = metadata ? string_or(*metadata, "message_id", "") : std::string();

    if (kind == "channel.chat.message") return handle_chat_message(app, *event);
    if (kind == "channel.channel_points_custom_reward_redemption.add") return handle_redemption(app, *event);
    if (kind == "channel.subscribe") {
        // Twitch also sends this type for each person who receives a gifted sub. Those are left
        // out here, and the giver is credited through channel.subscription.gift.
        if (is_true(*event, "is_gift")) return;
        auto settings = engine::engine_effective_config(app);
        const auto rate = settings.tickets.earn.twitch_sub;
        // Checked again for each event because the subscription outlives a settings change: after
        // tickets are disabled or the rate is set to 0, notifications still arrive.
        if (!settings.tickets.enabled || rate == 0) return;
        credit_twitch_event(app, *event, rate, "twitch_sub", event_id, "Sub", "a Twitch sub", settings);
        return;
    }
    if (kind == "channel.subscription.gift") {
        // An anonymous gift names no giver, so there is nobody to credit.
        if (is_true(*event, "is_anonymous")) return;
        auto settings = engine::engine_effective_config(app);
        const auto rate = settings.tickets.earn.twitch_gift_sub;
        if (!settings.tickets.enabled || rate == 0) return;
        // The rate is widened before multiplying so that the product is computed in 64 bits. A
        // rate of 50 and 5 gifts credit 250; a rate of 50,000 and the cap of 100,000 gifts give
        // 5,000,000,000, more than 32 bits hold.
        credit_twitch_event(app, *event, static_cast<std::int64_t>(rate) * gift_count(*event), "twitch_gift",
                            event_id, "Gift sub", "Twitch gift subs", settings);
    }
}

// Each pass of the outer loop serves one socket and the inner loop reads it. Only a
// session_reconnect with an accepted address leads to another pass; every other ending returns to
// the caller with its reason.
EventSubEnd run_eventsub_connection(app::App& app, std::uint32_t& failures, std::stop_token stop) {
    Clock& clock = app.clock();
    WsOptions options = ws_options(app);
    options.stop = std::move(stop);
    std::string url = eventsub_url();
    bool subscribe = true;
    SessionSubscriptions held;
    std::string session_id;
    for (;;) {
        auto connection = ws_connect(url, options);
        if (!connection) return ended(End::Failed, std::string(kEventSubUnreachable));
        auto welcome = wait_for_welcome(app, *connection);
        if (!welcome) {
            connection->close();
            return ended(End::Closed);
        }
        // True for the first socket only, since a second set of requests after a reconnect would
        // ask for subscriptions that already exist. It comes right after the welcome because
        // Twitch drops a session that stays without subscriptions for some seconds.
        if (subscribe) {
            if (auto st = create_subscriptions(app, welcome->session_id, eventsub_wanted(app), held); !st) {
                connection->close();
                return ended(End::Failed, st.error());
            }
            subscribe = false;
        }
        // The subscriptions follow the session across a reconnect.
        session_id = welcome->session_id;
        // The keepalive deadline runs from before the connection is said to
        // be up, so whoever sees it up sees the deadline already running.
        const std::uint64_t grace = welcome->keepalive_secs > std::numeric_limits<std::uint64_t>::max() -
                                                                  kEventSubKeepaliveGraceSecs
                                        ? std::numeric_limits<std::uint64_t>::max()
                                        : welcome->keepalive_secs + kEventSubKeepaliveGraceSecs;
        // The sum above and this call both saturate, so a huge interval becomes the clock's
        // maximum instead of wrapping round to a moment already past.
        Clock::Instant deadline = saturating_deadline(clock.now(), grace);
        commands::report_twitch_bot_status(app, true, std::nullopt);
        // Cleared only after both the welcome and the subscriptions succeeded; an attempt that
        // ends earlier leaves the count as it was.
        failures = 0;
        std::optional<std::string> next_url;
        Clock::Instant wants_checked = clock.now();
        while (!next_url) {
            WsEvent event = connection->read();
            // Twitch's keepalives can keep every read from timing out: the
            // settings are looked at after messages too, once a second.
            if (event.kind == WsEventKind::Text && clock.now() - wants_checked >= kEventSubWantsCheckEvery) {
                wants_checked = clock.now();
                subscribe_newly_wanted(app, session_id, eventsub_wanted(app), held);
            }
            switch (event.kind) {
            case WsEventKind::Text: {
                // Any text shows that the connection is alive, keepalives and unreadable messages
                // included, so the deadline moves before the text is parsed.
                deadline = saturating_deadline(clock.now(), grace);
                auto message = parse_json(event.data);
                if (!message) break;
                const std::string type = message_type(*message);
                if (type == "notification") {
                    handle_eventsub_notification(app, *message);
                } else if (type == "session_reconnect") {
                    next_url = reconnect_url(*message);
                } else if (type == "revocation") {
                    // Losing a single subscription ends the whole connection. `held` goes with
                    // this call, so the next attempt starts with nothing marked made or refused.
                    connection->close();
                    return ended(End::Failed, std::string(kEventSubRevoked));
                }
                break;
            }
            case WsEventKind::Close:
                connection->close();
                return ended(End::Closed);
            case WsEventKind::TimedOut: {
                // A quiet read is the moment to stop once no kind is wanted any more; this is
                // tested before the deadline, so it ends as NotWanted even when the keepalive is
                // overdue.
                const EventSubWants wants = eventsub_wanted(app);
                if (!wants.any()) {
                    connection->close();
                    return ended(End::NotWanted);
                }
                wants_checked = clock.now();
                subscribe_newly_wanted(app, session_id, wants, held);
                // Testing here is enough, because any text that arrives moves the deadline on.
                if (clock.now() > deadline) {
                    connection->close();
                    return ended(End::Closed);
                }
                break;
            }
            case WsEventKind::Failed:
            case WsEventKind::Stopped:
                return ended(End::Closed);
            default:
                break;
            }
        }
        connection->close();
        url = std::move(*next_url);
    }
}

void eventsub_supervisor(app::App& app, std::stop_token stop) {
    // The attempt keeps its own copy of `stop`. Copies of a stop token share one state, so a
    // single request reaches both the supervisor and the options of the open websocket.
    const SupervisedConnection connection{
        .wanted = [](app::App& a) { return eventsub_wanted(a).any(); },
        .attempt = [stop](app::App& a, std::uint32_t& failures) { return run_eventsub_connection(a, failures, stop); },
        .report = commands::report_twitch_bot_status,
        .fingerprint = twitch_token_fingerprint,
    };
    run_supervisor(app, connection, stop);
}

}  // namespace qivo::streaming::chat
