/*
 * Turns the relay's funding envelopes into ticket credits. A frame is matched to a row of the
 * event table, which names the earn rate, where to look for the viewer and the texts to show. The
 * amount is worked out from that rate and the payload, and the ledger must accept the credit
 * before it is shown or thanked. The settings are read for each frame, so a changed rate applies
 * to the next event. The connection shares its account fingerprint with the Kick chat and reports
 * no status of its own.
 */
#include "streaming/chat/kick_funding.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/json_parse.hpp"
#include "streaming/betting/ledger.hpp"
#include "streaming/bot/poke_tick.hpp"
#include "streaming/chat/eventsub.hpp"
#include "streaming/clients/kick_api.hpp"
#include "streaming/chat/kick_chat.hpp"
#include "streaming/clients/kick_relay.hpp"
#include "streaming/clients/platform_requests.hpp"
#include "streaming/chat/supervisor.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/action_result.hpp"
#include "streaming/engine/activity.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/credentials.hpp"

namespace qivo::streaming::chat {

namespace {

using nlohmann::json;
using betting::EarnRates;

// The rate pointer does two jobs: it selects the setting and, in handle_kick_funding_frame, the
// calculation. A row whose rate is neither kick_gift_sub nor kick_kicks_per100 credits the flat
// rate. New subscriptions and renewals share one rate, reason and label.
constexpr std::array<KickFundingEvent, 4> kEvents{{
    {"channel.subscription.new", &EarnRates::kick_sub, {"subscriber", "user", {}}, "kick_sub", "Kick sub", "a Kick sub"},
    {"channel.subscription.renewal", &EarnRates::kick_sub, {"subscriber", "user", {}}, "kick_sub", "Kick sub",
     "a Kick sub"},
    {"channel.subscription.gifts", &EarnRates::kick_gift_sub, {"gifter", "user", {}}, "kick_gift", "Kick gift sub",
     "Kick gift subs"},
    {"kicks.gifted", &EarnRates::kick_kicks_per100, {"sender", "gifter", "user"}, "kick_kicks", "Kicks", "Kicks"},
}};

// An empty id means that no viewer was found; the name is only for display.
struct Viewer {
    std::string id;
    std::string name;
};

Viewer viewer_of(const json& object) {
    Viewer viewer;
    // The first key with a usable id wins; an unusable "user_id" still lets "id" be tried.
    for (std::string_view key : {"user_id", "id"}) {
        const json* id = json_member(object, key);
        auto text = id ? engine::json_id_string(*id) : std::nullopt;
        if (text) {
            viewer.id = std::move(*text);
            break;
        }
    }
    viewer.name = "viewer";
    for (std::string_view key : {"username", "name", "channel_slug"}) {
        const json* name = json_member(object, key);
        if (name && name->is_string()) {
            viewer.name = name->get<std::string>();
            break;
        }
    }
    return viewer;
}

// Tries the row's members in order and passes over an object without a usable id. For
// "kicks.gifted" with a null "sender", the viewer comes from "gifter" if that one has an id.
Viewer find_viewer(const json& payload, const KickFundingEvent& row) {
    for (std::string_view member : row.viewer_members) {
        if (member.empty()) break;
        const json* object = json_member(payload, member);
        if (!object || object->is_null()) continue;
        Viewer viewer = viewer_of(*object);
        if (!viewer.id.empty()) return viewer;
    }
    // Last resort: the id may stand in the payload itself. The result can still have an empty id,
    // which the caller must check.
    return viewer_of(payload);
}

std::optional<std::int64_t> integer_member(const json& object, std::string_view key) {
    const json* value = json_member(object, key);
    if (!value) return std::nullopt;
    // Tested first because is_number_integer is also true for unsigned values, and reading one
    // above INT64_MAX as signed would not keep its value. Such a value is capped instead;
    // fractions and strings give none.
    if (value->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

std::int64_t gift_count(const json& payload) {
    std::int64_t count = 1;
    // An array of giftees outranks the number members, even when it is empty.
    if (const json* giftees = json_member(payload, "giftees"); giftees && giftees->is_array()) {
        count = static_cast<std::int64_t>(giftees->size());
    } else {
        for (std::string_view key : {"quantity", "total", "count"})
            if (auto n = integer_member(payload, key)) {
                count = *n;
                break;
            }
    }
    // At least one gift is credited, so an empty array or a count of 0 gives 1; a count of 250000
    // gives 100000.
    return std::clamp<std::int64_t>(count, 1, kKickMaxGiftCount);
}

std::int64_t kicks_of(const json& payload) {
    std::optional<std::int64_t> kicks;
    // The amount inside "gift" comes first. The loop below looks at the payload's own members only
    // while nothing was found, and a found 0 also ends the search.
    if (const json* gift = json_member(payload, "gift")) kicks = integer_member(*gift, "amount");
    for (std::string_view key : {"amount", "kicks", "quantity"}) {
        if (kicks) break;
        kicks = integer_member(payload, key);
    }
    // A missing or negative amount becomes 0, which the caller turns into no credit.
    return std::clamp<std::int64_t>(kicks.value_or(0), 0, kKickMaxKicks);
}

// Creates the subscriptions when Kick says they are missing; errors are
// dropped (the relay may still deliver).
void ensure_funding_subscriptions(app::App& app, std::string_view access_token) {
    auto exist = kick_funding_subscriptions_exist(app, access_token);
    if (exist && !*exist) (void)kick_subscribe_funding_events(app, access_token);
}

}  // namespace

// Matches the type exactly, including letter case. The pointer refers to the constant table, so it
// stays valid for the whole run and is not to be freed.
const KickFundingEvent* kick_funding_event(std::string_view type) {
    auto it = std::ranges::find(kEvents, type, &KickFundingEvent::type);
    return it == kEvents.end() ? nullptr : &*it;
}

bool kick_funding_wanted(app::App& app) {
    auto record = engine::read_streaming_store_key(app);
    if (!record || !record->kick || record->kick->access_token.empty()) return false;
    auto settings = engine::engine_effective_config(app);
    const auto& earn = settings.tickets.earn;
    // With all three rates at 0 the frame handler would drop each event, so the connection is not
    // wanted either.
    return settings.tickets.enabled && (earn.kick_sub != 0 || earn.kick_gift_sub != 0 || earn.kick_kicks_per100 != 0);
}

void handle_kick_funding_frame(app::App& app, std::string_view frame, std::string_view streamer_id) {
    auto parsed = parse_json(frame);
    if (!parsed || !parsed->is_object()) return;
    const json* type = json_member(*parsed, "type");
    const json* message_id = json_member(*parsed, "messageId");
    // The message id is the key that lets the ledger credit an event once, so a frame without one
    // is dropped.
    if (!message_id || !message_id->is_string() || message_id->get_ref<const std::string&>().empty()) return;
    auto settings = engine::engine_effective_config(app);
    if (!settings.tickets.enabled) return;
    const KickFundingEvent* row =
        type && type->is_string() ? kick_funding_event(type->get_ref<const std::string&>()) : nullptr;
    if (!row) return;
    const std::uint32_t rate = settings.tickets.earn.*(row->rate);
    if (rate == 0) return;
    // Static so that `payload` can point to it. A frame without a payload then yields no viewer id
    // and ends at the check below.
    static const json kEmpty = json::object();
    const json* payload = json_member(*parsed, "payload");
    if (!payload) payload = &kEmpty;
    Viewer viewer = find_viewer(*payload, *row);
    // The streamer earns nothing from events of their own account.
    if (viewer.id.empty() || viewer.id == streamer_id) return;

    std::int64_t amount = rate;
    if (row->rate == &EarnRates::kick_gift_sub) {
        // The product is computed in 64 bits: the largest rate, 4294967295, times 100000 gifts is
        // about 4.3e14 and fits. The cap on Kicks keeps the product below in range too, at about
        // 4.3e16.
        amount = rate * gift_count(*payload);
    } else if (row->rate == &EarnRates::kick_kicks_per100) {
        // Multiplies before dividing so that part hundreds count: at 5 per 100, 250 Kicks give
        // 1250 and so 12, where dividing first would give 10. A product under 100 is less than one
        // whole ticket and credits nothing.
        const std::int64_t product = rate * kicks_of(*payload);
        if (product < 100) return;
        amount = product / 100;
    }
    // When the ledger does not take the credit, the activity entry, the notification and the chat
    // reply are all skipped.
    if (!betting::ledger_credit(app, "kick", viewer.id, viewer.name, amount, row->reason,
                                message_id->get<std::string>()))
        return;
    const std::string& currency = settings.tickets.currency_name;
    // The feed and the notification carry a 32-bit amount, capped by shown_amount; the chat reply
    // below gets the full 64-bit one.
    engine::record_activity(app, "kick", viewer.name, row->label, shown_amount(amount), currency, "earn");
    engine::emit_streaming_notify(app, engine::NotifyKind::earn, "kick", viewer.name, row->label, shown_amount(amount),
                                  currency);
    bot::post_earn_reply(app, settings, config::PlatformId::Kick, viewer.id, viewer.name, amount, row->reply_event);
}

// Asks for the credentials again on each refresh instead of keeping the token the attempt started
// with.
void refresh_kick_funding_subscriptions(app::App& app) {
    if (auto credentials = engine::kick_credentials(app)) ensure_funding_subscriptions(app, credentials->access_token);
}

bool run_kick_funding_connection(app::App& app, std::uint32_t& failures, std::stop_token stop) {
    auto credentials = engine::kick_credentials(app);
    if (!credentials) return true;
    // A failure here does not end the attempt, unlike in the chat connection.
    ensure_funding_subscriptions(app, credentials->access_token);
    auto connection = open_kick_relay(app, kKickFundingRelayPath, credentials->user_id, std::move(stop));
    if (!connection) return true;
    failures = 0;
    // The text handler holds this string by reference, so it must outlive the relay loop; the loop
    // returns before this function does.
    const std::string streamer_id = credentials->user_id;
    const RelayHandlers handlers{
        .wanted = kick_funding_wanted,
        .on_text = [&streamer_id](app::App& a, const std::string& frame) {
            handle_kick_funding_frame(a, frame, streamer_id);
        },
        .refresh = refresh_kick_funding_subscriptions,
    };
    return run_kick_relay_loop(app, *connection, handlers) == RelayEnd::Closed;
}

void kick_funding_supervisor(app::App& app, std::stop_token stop) {
    using End = AttemptOutcome::End;
    const SupervisedConnection connection{
        .wanted = kick_funding_wanted,
        .attempt =
            [stop](app::App& a, std::uint32_t& failures) {
                // Translates the bool: true, for an ended or failed attempt, becomes Closed, and
                // false becomes NotWanted. The text stays empty either way, so a failure here
                // carries no message.
                return AttemptOutcome{run_kick_funding_connection(a, failures, stop) ? End::Closed : End::NotWanted, {}};
            },
        .report = {},
        .fingerprint = kick_token_fingerprint,
    };
    run_supervisor(app, connection, stop);
}

}  // namespace qivo::streaming::chat
