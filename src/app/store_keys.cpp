#include "app/store_keys.hpp"

#include "app/app.hpp"
#include "core/text.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"
#include "platform/strict_store_read.hpp"

namespace qivo::app {

namespace {

// The record under `key`, or the record of empty values when the key is
// absent or its value does not read.
template <class R>
R read_or_empty(const platform::SettingsStore& store, std::string_view key) {
    auto read = platform::read_store_strict<R>(store, key);
    if (!read || !*read) return R{};
    return std::move(**read);
}

std::string trimmed(const std::string& s) { return std::string(trim_ws(s)); }

}  // namespace

Result<StoreKeys> load_store_keys(App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return fail(store.error());
    const auto steam = read_or_empty<SteamStoreKey>(**store, "steam");
    const auto integrations = read_or_empty<IntegrationsStoreKey>(**store, "integrations");
    // The secrets are kept sealed; a plain value from before reads as it is.
    auto sealer = platform::secret_sealer();
    return StoreKeys{trimmed(sealer->unseal(steam.api_key, "steam.apiKey")), trimmed(steam.steam_id),
                     trimmed(sealer->unseal(integrations.match_auth_code, "integrations.matchAuthCode")),
                     trimmed(integrations.known_share_code)};
}

}  // namespace qivo::app
