#pragma once
// Runtime keys and feature flags from the maker's remote configuration.
//
// Two process-wide maps answer every lookup with the caller's built-in
// default until a configuration block says otherwise. Lookups are one hash
// look-up under a read lock with no allocation; a runtime-key value is handed
// out as a view into storage that lives as long as the process, so it stays
// valid after a later block replaces or removes the key.
//
// The capitalised key names (QIVO_HUB_URL, ...) are names in the runtime-key
// map only; they are never read from the environment.
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/rw_lock.hpp"

namespace qivo::app {

class App;

inline constexpr std::string_view kCameraKitTokenKey = "QIVO_CAMERA_KIT_TOKEN";
inline constexpr std::string_view kHubUrlKey = "QIVO_HUB_URL";
inline constexpr std::string_view kTwitchClientIdKey = "QIVO_TWITCH_CLIENT_ID";
inline constexpr std::string_view kFaceitKeyKey = "QIVO_FACEIT_KEY";
inline constexpr std::string_view kKickProxyUrlKey = "QIVO_KICK_PROXY_URL";
inline constexpr std::string_view kTelegramProxyUrlKey = "QIVO_TELEGRAM_PROXY_URL";

// The two maps. The program uses one instance (`remote_maps()`); tests may
// build their own.
class RemoteMaps {
public:
    RemoteMaps() = default;
    RemoteMaps(const RemoteMaps&) = delete;
    RemoteMaps& operator=(const RemoteMaps&) = delete;

    // The stored value of `name`, else `fallback` (an empty fallback counts as
    // none). A stored value stays valid for the life of this object.
    std::optional<std::string_view> runtime_key(std::string_view name,
                                                std::optional<std::string_view> fallback = std::nullopt) const;
    // Whether the latest block that named the key gave it an empty (or
    // all-white-space) text: the key is then absent, yet it was set, which
    // a reader may tell from a key never set.
    bool runtime_key_emptied(std::string_view name) const;
    // The stored flag of `name`, else `fallback`.
    bool feature_flag(std::string_view name, bool fallback) const;

    // Merges the block's "runtime_keys" object: string values are trimmed and
    // stored, an empty one removes the key, other types are skipped.
    void load_runtime_keys(const nlohmann::json& block);
    // Merges the block's "feature_flags" object under one hold of the lock.
    void load_feature_flags(const nlohmann::json& block);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

    mutable RwLock keys_mu_;
    std::unordered_map<std::string, const std::string*, Hash, std::equal_to<>> keys_;
    // Every distinct value ever stored; nodes never move or go away.
    std::unordered_set<std::string, Hash, std::equal_to<>> values_;
    // The keys the latest block naming them emptied (under keys_mu_).
    std::unordered_set<std::string, Hash, std::equal_to<>> emptied_;

    mutable RwLock flags_mu_;
    std::unordered_map<std::string, bool, Hash, std::equal_to<>> flags_;
};

// The boolean a flag value stands for: booleans; integers in the signed
// 64-bit range (non-zero is true); the words 1/true/yes/on/enabled and
// 0/false/no/off/disabled (trimmed, ASCII case ignored). Anything else is
// skipped (nothing).
std::optional<bool> coerce_flag(const nlohmann::json& value);

// The process-wide maps.
RemoteMaps& remote_maps();

std::optional<std::string_view> runtime_key(std::string_view name,
                                            std::optional<std::string_view> fallback = std::nullopt);
bool runtime_key_emptied(std::string_view name);
bool feature_flag(std::string_view name, bool fallback);
void load_runtime_keys(const nlohmann::json& block);
void load_feature_flags(const nlohmann::json& block);

// Start-up: merges the block kept under the settings key "remoteConfig"
// (runtime keys, then flags). Nothing is stored or emitted.
void load_kept_remote_config(App& app);

// What runs when a block the service sent changed the hosted Camera Kit
// token (the lens pages get the new configuration); filled by the program at
// start.
struct RemoteConfigListeners {
    std::vector<std::function<void(App&)>> camera_kit_token_rotated;
};

// Applies a block the service sent: merges it, keeps it under
// "remoteConfig", emits "config:remote" with it, and when the hosted Camera
// Kit token changed, runs the listeners of the application's
// RemoteConfigListeners state. Never fails.
void apply_remote_config(App& app, const nlohmann::json& block);

}  // namespace qivo::app
