#pragma once
// The user's Steam and match-history keys, kept by the front end in the
// settings keys `steam` and `integrations` and read by several subsystems.
#include <string>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::app {

class App;

// Value of the settings key `steam`.
struct SteamStoreKey {
    std::string api_key;   // the user's Steam Web API key
    std::string steam_id;  // the user's SteamID64, in decimal
};
constexpr auto json_record(const SteamStoreKey*) {
    using R = SteamStoreKey;
    return record("SteamStoreKey", field("apiKey", &R::api_key), field("steamId", &R::steam_id));
}

// Value of the settings key `integrations`.
struct IntegrationsStoreKey {
    std::string match_auth_code;   // the match-history authentication code
    std::string known_share_code;  // the last known match share code
};
constexpr auto json_record(const IntegrationsStoreKey*) {
    using R = IntegrationsStoreKey;
    return record("IntegrationsStoreKey", field("matchAuthCode", &R::match_auth_code),
                  field("knownShareCode", &R::known_share_code));
}

// The four values, trimmed of white space; each is empty when its settings
// key is absent or its record does not read (a member that is not a string,
// or one given twice).
struct StoreKeys {
    std::string api_key;
    std::string steam_id;
    std::string match_auth_code;
    std::string known_share_code;
    bool operator==(const StoreKeys&) const = default;
};

// Reads the keys from the settings store; fails only with the store's own
// error text when it cannot be opened. Writes no message (the API key is the
// user's secret).
Result<StoreKeys> load_store_keys(App& app);

}  // namespace qivo::app
