/*
 * Turns the relay's chat frames into recorded chatters, bot commands and clip-link announcements.
 * One attempt reads the credentials, makes sure the chat subscription exists, opens the relay and
 * then passes its text frames to handle_kick_chat_frame until the loop ends. A frame goes first to
 * the clip-link watch, then through the own-echo check, and reaches the command bot last. The
 * armed watch and the remembered own post live in the shared streaming state, each behind its own
 * mutex, and the connected flag there is swapped atomically. The supervisor and the relay loop
 * share kick_chat_wanted, so both judge by the same settings.
 */
#include "streaming/chat/kick_chat.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/json_parse.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "streaming/alerts/clips.hpp"
#include "streaming/bot/chat_handler.hpp"
#include "streaming/engine/chat_message.hpp"
#include "streaming/bot/engage.hpp"
#include "streaming/clients/kick_api.hpp"
#include "streaming/clients/kick_relay.hpp"
#include "streaming/clients/platform_requests.hpp"
#include "streaming/engine/bot_status.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::chat {

namespace {

using nlohmann::json;
using End = AttemptOutcome::End;

// Punctuation cut from both ends of a word before it is tested as a link. "/" is left out on
// purpose of the cut, so a trailing slash stays part of the address.
constexpr std::string_view kWordEdge = "()[]{}<>\"'`.,!?:;";

// Truncates to whole seconds: 30.9 s counts as 30 and still passes a limit of 30.
std::int64_t whole_secs_since(Clock::Instant then, Clock::Instant now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
}

// Changes only A to Z and leaves other bytes alone, so UTF-8 text keeps its length and its byte
// positions.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The URL's host is the Kick site or one of its subdomains, with no user
// part that could hide another host.
bool names_kick_host(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    std::string_view authority = url.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority.substr(0, authority.find(':'));
    if (host.empty()) return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    const std::string lower = ascii_lower(host);
    // The character before the suffix must be a dot: "clips.kick.com" passes, "notkick.com" does
    // not. The size test comes first so that the index cannot wrap below zero.
    return lower == kKickSiteDomain ||
           (lower.size() > kKickSiteDomain.size() && lower.ends_with(kKickSiteDomain) &&
            lower[lower.size() - kKickSiteDomain.size() - 1] == '.');
}

// Takes the first of the two members that is a string, even an empty one; "viewer" stands in only
// when neither is.
std::string display_name(const json& sender) {
    if (const json* name = json_member(sender, "username"); name && name->is_string()) return name->get<std::string>();
    if (const json* slug = json_member(sender, "channel_slug"); slug && slug->is_string()) return slug->get<std::string>();
    return "viewer";
}

// The clip-link watch: announces the link when the line carries it.
void watch_for_clip_link(app::App& app, const KickChatEvent& event) {
    auto& watch = engine::streaming_state(app).part<alerts::ClipParts>().kick_clip_watch;
    std::optional<std::string> url;
    std::optional<std::string> trigger;
    {
        // Testing the watch and clearing it happen under one lock, so an armed watch yields at
        // most one announcement even if two lines arrive together. The scope closes before the
        // announcement, which therefore runs without the mutex.
        std::lock_guard lock(watch.mu);
        if (!watch.value) return;
        if (whole_secs_since(watch.value->armed_at, app.clock().now()) > kKickClipWatchSecs) {
            watch.value.reset();
            return;
        }
        // The filter is compared as stored with the lowercased sender name, so it has to be
        // lowercase already. An empty filter accepts any sender.
        if (!watch.value->bot_filter.empty() &&
            to_lower_full(event.sender_name).find(watch.value->bot_filter) == std::string::npos)
            return;
        // A line without a link leaves the watch armed for later lines until it expires.
        url = find_kick_clip_link(event.content);
        if (!url) return;
        trigger = std::move(watch.value->trigger);
        watch.value.reset();
    }
    alerts::announce_kick_clip(app, *url, std::move(trigger));
}

// True when the broadcaster's line is the program's own recent post (which
// is then forgotten).
bool is_own_echo(app::App& app, std::string_view content) {
    // The incoming line is trimmed but the stored text is compared as it is. Forgetting the post
    // after one match lets the streamer type the same command right afterwards and have it handled
    // as a real one.
    auto& own = engine::streaming_state(app).kick_own_post;
    std::lock_guard lock(own.mu);
    if (!own.value || whole_secs_since(own.value->at, app.clock().now()) > kKickOwnPostSecs ||
        trim_ws(content) != own.value->text)
        return false;
    own.value.reset();
    return true;
}

}  // namespace

std::optional<KickChatEvent> parse_kick_chat_event(std::string_view frame) {
    auto parsed = parse_json(frame);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& message = *parsed;
    const json* sender = json_member(message, "sender");
    const json* sender_id = sender ? json_member(*sender, "user_id") : nullptr;
    auto id = sender_id ? engine::json_id_string(*sender_id) : std::nullopt;
    const json* content = json_member(message, "content");
    // A set id also proves that `sender` is not null, which the dereferences below rely on.
    if (!id || !content || !content->is_string()) return std::nullopt;
    KickChatEvent event{.sender_id = std::move(*id),
                        .sender_name = display_name(*sender),
                        .badges = {},
                        .content = content->get<std::string>(),
                        .is_broadcaster = false};
    const json* identity = json_member(*sender, "identity");
    const json* badges = identity ? json_member(*identity, "badges") : nullptr;
    if (badges && badges->is_array())
        for (const auto& badge : *badges)
            if (const json* type = json_member(badge, "type"); type && type->is_string())
                event.badges.push_back(type->get<std::string>());
    const json* broadcaster = json_member(message, "broadcaster");
    const json* broadcaster_id = broadcaster ? json_member(*broadcaster, "user_id") : nullptr;
    // Without a readable broadcaster id the flag stays false and the sender is handled as an
    // ordinary viewer. Both ids go through the same conversion, so they compare as equal text.
    if (broadcaster_id) {
        auto b = engine::json_id_string(*broadcaster_id);
        event.is_broadcaster = b && *b == event.sender_id;
    }
    return event;
}

std::optional<std::string> find_kick_clip_link(std::string_view content) {
    std::size_t i = 0;
    while (i < content.size()) {
        while (i < content.size() && is_space(content[i])) ++i;
        std::size_t j = i;
        while (j < content.size() && !is_space(content[j])) ++j;
        std::string_view word = content.substr(i, j - i);
        i = j;
        const auto first = word.find_first_not_of(kWordEdge);
        // Nothing is left of a word made only of punctuation, or of the empty word after trailing
        // spaces.
        if (first == std::string_view::npos) continue;
        word = word.substr(first, word.find_last_not_of(kWordEdge) - first + 1);
        const std::string lower = ascii_lower(word);
        // A coarse test on the lowercase copy; the returned link keeps the letter case of the
        // original word.
        if (lower.find(kKickSiteDomain) == std::string::npos || lower.find("clip") == std::string::npos) continue;
        std::string url;
        if (lower.starts_with("http://") || lower.starts_with("https://")) {
            url = std::string(word);
        } else {
            std::string_view rest = word;
            while (rest.starts_with('/')) rest.remove_prefix(1);
            url = "https://" + std::string(rest);
        }
        if (names_kick_host(url)) return url;
    }
    return std::nullopt;
}

// Needs a stored access token and at least one use for the chat: commands, or reading the clip
// bot's link. Account and settings are read again on each call, so a change counts from the next
// call on.
bool kick_chat_wanted(app::App& app) {
    auto record = engine::read_streaming_store_key(app);
    if (!record || !record->kick || record->kick->access_token.empty()) return false;
    auto settings = engine::engine_effective_config(app);
    return settings.commands.enabled || (settings.kick_clips.enabled && settings.kick_clips.read_link);
}

// Also serves the funding supervisor, since both connections use the same Kick account.
std::uint64_t kick_token_fingerprint(app::App& app) {
    auto record = engine::read_streaming_store_key(app);
    if (!record || !record->kick) return 0;
    return static_cast<std::uint64_t>(record->kick->expires_at);
}

// exchange returns the previous state, so a repeated state without an error emits nothing. A
// repeated "not connected" with an error is still emitted, which lets a new error text through.
void set_kick_bot_status(app::App& app, bool connected, std::optional<std::string> error) {
    const bool was = engine::streaming_state(app).kick_chat_connected.exchange(connected);
    if (was == connected && !error) return;
    commands::emit_bot_status(app, "kick", connected, std::move(error));
}

void refresh_kick_chat_subscription(app::App& app) {
    auto credentials = engine::kick_credentials(app);
    if (!credentials) return;
    // An error here means the answer is unknown and changes nothing; only a definite "missing"
    // subscribes again. The result is dropped so that a failed refresh does not end a running
    // connection.
    auto exists = kick_chat_subscription_exists(app, credentials->access_token);
    if (exists && !*exists) (void)kick_subscribe_chat_events(app, credentials->access_token);
}

void handle_kick_chat_frame(app::App& app, std::string_view frame) {
    auto event = parse_kick_chat_event(frame);
    if (!event) return;
    // Runs before the broadcaster branch, because that branch can return early and the link may
    // stand in any sender's line.
    watch_for_clip_link(app, *event);
    if (event->is_broadcaster) {
        // Returning here keeps the program's own post from being recorded as a chatter's line or
        // run as a command.
        if (is_own_echo(app, event->content)) return;
        if (bot::broadcaster_joins_raffles(app))
            engine::record_chatter(app, config::PlatformId::Kick, event->sender_id, event->sender_name);
    } else {
        engine::record_chatter(app, config::PlatformId::Kick, event->sender_id, event->sender_name);
    }
    // Only a test whether the line is a command; the bot receives the full text below.
    if (!bot::parse_chat_command(event->content)) return;
    const auto permission = bot::chat_permission_from_badges(event->badges, event->is_broadcaster);
    // The strings are moved out of the event, so nothing may read them after this call.
    bot::hand_over_chat_command(app, bot::IncomingChatMessage{.user_id = std::move(event->sender_id),
                                                              .user_name = std::move(event->sender_name),
                                                              .text = std::move(event->content),
                                                              .platform = config::PlatformId::Kick,
                                                              .permission = permission});
}

KickChatEnd run_kick_chat_connection(app::App& app, std::uint32_t& failures, std::stop_token stop) {
    auto credentials = engine::kick_credentials(app);
    if (!credentials) return {End::Failed, std::string(kKickNotConnected)};
    auto exists = kick_chat_subscription_exists(app, credentials->access_token);
    if (!exists) return {End::Failed, exists.error()};
    // Unlike the refresh during a connection, an attempt that cannot check or create the
    // subscription fails with that error's text.
    if (!*exists) {
        if (auto st = kick_subscribe_chat_events(app, credentials->access_token); !st) return {End::Failed, st.error()};
    }
    auto connection = open_kick_relay(app, kKickChatRelayPath, credentials->user_id, std::move(stop));
    if (!connection) return {End::Failed, std::string(kKickRelayUnreachable)};
    // Reached only with an open relay. Resetting `failures` any earlier would count a failed
    // attempt as a connected one.
    set_kick_bot_status(app, true, std::nullopt);
    failures = 0;
    const RelayHandlers handlers{
        .wanted = kick_chat_wanted,
        .on_text = [](app::App& a, const std::string& frame) { handle_kick_chat_frame(a, frame); },
        .refresh = refresh_kick_chat_subscription,
    };
    // Any end of the loop other than NotWanted becomes Closed, without a text for the user.
    return run_kick_relay_loop(app, *connection, handlers) == RelayEnd::NotWanted ? KickChatEnd{End::NotWanted, {}}
                                                                                  : KickChatEnd{End::Closed, {}};
}

void kick_chat_supervisor(app::App& app, std::stop_token stop) {
    // The attempt captures its own copy of `stop`, because each run hands a token on to the relay
    // by move while the supervisor keeps using the original.
    const SupervisedConnection connection{
        .wanted = kick_chat_wanted,
        .attempt = [stop](app::App& a, std::uint32_t& failures) { return run_kick_chat_connection(a, failures, stop); },
        .report = set_kick_bot_status,
        .fingerprint = kick_token_fingerprint,
    };
    run_supervisor(app, connection, stop);
}

}  // namespace qivo::streaming::chat
