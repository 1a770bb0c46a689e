/*
 * Turns the outcomes of the streaming tools into events. An action result is serialised and
 * emitted as it is; a notice is first built by make_streaming_notify, which cuts the texts and
 * stamps nonce and time, and then goes to the front end and the overlay pages in one call. Nothing
 * here is kept between calls.
 */
#include "streaming/engine/action_result.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/token.hpp"
#include "streaming/config/template_render.hpp"
#include "streaming/engine/obs_broadcast.hpp"

namespace qivo::streaming::engine {

using config::truncate_chars;

void emit_action_result(app::App& app, const ActionResult& result) {
    (void)app.shell().emit("streaming:action_result", write_json_text(result));
}

NotifyEvent make_streaming_notify(app::App& app, NotifyKind kind, std::string_view platform, std::string_view user,
                                  std::string_view label, std::uint32_t amount, std::string_view currency) {
    NotifyEvent n;
    n.kind = kind;
    n.user = truncate_chars(user, kNotifyUserChars);
    n.platform = truncate_chars(platform, kNotifyPlatformChars);
    n.label = truncate_chars(label, kNotifyLabelChars);
    n.amount = amount;
    // An amount of 0 leaves the currency empty even when the caller passes one.
    if (amount != 0) n.currency = truncate_chars(currency, kNotifyCurrencyChars);
    // Without the system's random source there is no nonce; the notice still
    // goes out (the pages use it only to tell two notices apart).
    if (auto nonce = new_random_token()) n.nonce = std::move(*nonce);
    n.ts = static_cast<std::uint64_t>(unix_now_secs(app.clock()));
    return n;
}

void emit_streaming_notify(app::App& app, NotifyKind kind, std::string_view platform, std::string_view user,
                           std::string_view label, std::uint32_t amount, std::string_view currency) {
    // Built once, so both receivers get the same nonce and time.
    const NotifyEvent n = make_streaming_notify(app, kind, platform, user, label, amount, currency);
    obs::emit_and_broadcast(app, "streaming:notify", "notify", n);
}

}  // namespace qivo::streaming::engine
