#include "streaming/engine/telemetry_accounts.hpp"

#include "streaming/clients/account_store.hpp"

namespace qivo::streaming::engine {

std::optional<std::vector<TelemetryAccount>> telemetry_accounts(app::App& app) {
    auto record = read_streaming_store_key(app);
    if (!record) return std::nullopt;
    const std::int64_t now = store_now(app);
    std::vector<TelemetryAccount> accounts;
    const auto place = [&](const char* platform, const char* identity, const std::optional<StoredTokens>& account) {
        if (!usable(account)) return;
        accounts.push_back(TelemetryAccount{platform, identity, account->login, account->is_affiliate,
                                            token_expired(*account, now)});
    };
    place("twitch", "streamer", record->twitch_streamer);
    place("twitch", "bot", record->twitch_bot);
    place("kick", "streamer", record->kick);
    return accounts;
}

}  // namespace qivo::streaming::engine
