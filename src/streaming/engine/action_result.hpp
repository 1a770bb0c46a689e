#pragma once
// What the streaming tool set just did, told to the front end: the outcome
// of one outgoing action ("streaming:action_result") and the notice of
// something viewers caused or received ("streaming:notify", also shown on
// the OBS overlay pages as message type "notify").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::engine {

struct ActionResult {
    std::string kind;      // "chat", "clip", "marker", "channel", "poll", "prediction"
    std::string platform;  // "twitch" or "kick"
    bool ok = false;
    std::optional<std::string> detail;  // the error text, or a short result text
    std::optional<std::string> event;   // the trigger or message kind the action belongs to

    bool operator==(const ActionResult&) const = default;
};
constexpr auto json_record(const ActionResult*) {
    using R = ActionResult;
    return qivo::record("ActionResult", qivo::field("kind", &R::kind), qivo::field("platform", &R::platform),
                        qivo::field("ok", &R::ok), qivo::omitted_if_none("detail", &R::detail),
                        qivo::omitted_if_none("event", &R::event));
}

// The kinds of notice, by index.
enum class NotifyKind : std::uint8_t { effect, lens, redemption, earn, clip, grant };
constexpr auto json_enum_names(NotifyKind) {
    return std::to_array<std::string_view>({"effect", "lens", "redemption", "earn", "clip", "grant"});
}

struct NotifyEvent {
    NotifyKind kind = NotifyKind::effect;
    std::string user;      // at most 48 characters
    std::string platform;  // at most 12 characters
    std::string label;     // at most 64 characters
    std::uint32_t amount = 0;
    std::string currency;  // at most 24 characters; empty when `amount` is 0
    std::string nonce;
    std::uint64_t ts = 0;  // Unix seconds

    bool operator==(const NotifyEvent&) const = default;
};
constexpr auto json_record(const NotifyEvent*) {
    using R = NotifyEvent;
    return qivo::record("NotifyEvent", qivo::field("kind", &R::kind), qivo::field("user", &R::user),
                        qivo::field("platform", &R::platform), qivo::field("label", &R::label),
                        qivo::field("amount", &R::amount), qivo::field("currency", &R::currency),
                        qivo::field("nonce", &R::nonce), qivo::field("ts", &R::ts));
}

inline constexpr std::size_t kNotifyUserChars = 48;
inline constexpr std::size_t kNotifyPlatformChars = 12;
inline constexpr std::size_t kNotifyLabelChars = 64;
inline constexpr std::size_t kNotifyCurrencyChars = 24;

// Emits "streaming:action_result"; a failure to emit is dropped.
void emit_action_result(app::App& app, const ActionResult& result);

// The notice as it is sent: texts cut to their limits, the currency empty
// when there is no amount, a fresh nonce and the current Unix time.
NotifyEvent make_streaming_notify(app::App& app, NotifyKind kind, std::string_view platform, std::string_view user,
                                  std::string_view label, std::uint32_t amount, std::string_view currency);

// Emits "streaming:notify" and, when an overlay page listens, broadcasts the
// same record to the OBS hub as type "notify". Failures are dropped.
void emit_streaming_notify(app::App& app, NotifyKind kind, std::string_view platform, std::string_view user,
                           std::string_view label, std::uint32_t amount, std::string_view currency = {});

}  // namespace qivo::streaming::engine
