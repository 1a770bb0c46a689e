/*
 * Drops the chosen accounts in one update of the stored key record, then emits the auth status,
 * sends a usage report and answers from a copy of the record. A failed update returns its error
 * before any of those steps.
 */
#include "streaming/commands/disconnect.hpp"

#include <fmt/format.h>

#include "app/telemetry.hpp"

namespace qivo::streaming::commands {

Result<engine::AuthStatus> streaming_disconnect(app::App& app, std::string_view platform,
                                                const std::optional<std::string>& identity) {
    using engine::StreamingStoreKey;
    // Checked before the update because the branches below treat whatever is not "kick" as Twitch,
    // so an unknown name let through would clear Twitch accounts.
    if (platform != "kick" && platform != "twitch") return fail(fmt::format("unknown platform '{}'", platform));
    const std::string_view who = identity ? std::string_view(*identity) : std::string_view();
    StreamingStoreKey written;
    auto st = engine::update_streaming_store_key(app, [&](StreamingStoreKey& k) {
        if (platform == "kick") {
            k.kick.reset();
        } else if (who == "bot") {
            k.twitch_bot.reset();
        } else if (who == "streamer") {
            k.twitch_streamer.reset();
        } else {
            k.twitch_bot.reset();
            k.twitch_streamer.reset();
        }
        // Copied inside the update, so the answer shows this change without reading the store
        // again.
        written = k;
        return true;
    });
    if (!st) return fail(st.error());
    engine::emit_auth_status(app);
    app::send_usage_report(app, {});
    return engine::auth_status_snapshot(written, engine::store_now(app));
}

}  // namespace qivo::streaming::commands
