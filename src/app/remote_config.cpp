#include "app/remote_config.hpp"

#include <limits>
#include <mutex>
#include <shared_mutex>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "platform/settings_store.hpp"

namespace qivo::app {

using nlohmann::json;

namespace {

const json* member_object(const json& block, const char* name) {
    if (!block.is_object()) return nullptr;
    auto it = block.find(name);
    if (it == block.end() || !it->is_object()) return nullptr;
    return &*it;
}

constexpr std::string_view kRemoteConfigKey = "remoteConfig";

// Keeps the block under "remoteConfig" for the next start. A store that
// does not open or save leaves it unkept; nothing is reported.
void keep_remote_config(App& app, const json& block) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return;
    (*store)->set(kRemoteConfigKey, block);
    (void)(*store)->save();
}

}  // namespace

std::optional<std::string_view> RemoteMaps::runtime_key(std::string_view name,
                                                        std::optional<std::string_view> fallback) const {
    {
        std::shared_lock lock(keys_mu_);
        auto it = keys_.find(name);
        if (it != keys_.end()) return std::string_view(*it->second);
    }
    if (fallback && fallback->empty()) return std::nullopt;
    return fallback;
}

bool RemoteMaps::runtime_key_emptied(std::string_view name) const {
    std::shared_lock lock(keys_mu_);
    return emptied_.contains(name);
}

bool RemoteMaps::feature_flag(std::string_view name, bool fallback) const {
    std::shared_lock lock(flags_mu_);
    auto it = flags_.find(name);
    return it == flags_.end() ? fallback : it->second;
}

void RemoteMaps::load_runtime_keys(const json& block) {
    const json* keys = member_object(block, "runtime_keys");
    if (!keys) return;
    // The object keeps its members in ascending byte order of their names.
    for (const auto& [name, value] : keys->items()) {
        if (!value.is_string()) continue;
        std::string_view text = trim_ws(value.get_ref<const std::string&>());
        std::unique_lock lock(keys_mu_);
        auto it = keys_.find(std::string_view(name));
        if (text.empty()) {
            if (it != keys_.end()) keys_.erase(it);
            if (!emptied_.contains(std::string_view(name))) emptied_.emplace(name);
            continue;
        }
        if (auto e = emptied_.find(std::string_view(name)); e != emptied_.end()) emptied_.erase(e);
        if (it != keys_.end() && *it->second == text) continue;
        auto stored = values_.find(text);
        if (stored == values_.end()) stored = values_.emplace(text).first;
        const std::string* ptr = &*stored;
        if (it != keys_.end())
            it->second = ptr;
        else
            keys_.emplace(name, ptr);
    }
}

void RemoteMaps::load_feature_flags(const json& block) {
    const json* flags = member_object(block, "feature_flags");
    if (!flags) return;
    std::unique_lock lock(flags_mu_);
    for (const auto& [name, value] : flags->items()) {
        auto b = coerce_flag(value);
        if (!b) continue;
        auto it = flags_.find(std::string_view(name));
        if (it != flags_.end())
            it->second = *b;
        else
            flags_.emplace(name, *b);
    }
}

std::optional<bool> coerce_flag(const json& value) {
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned: {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return u != 0;
    }
    case json::value_t::string: {
        std::string_view word = trim_ws(value.get_ref<const std::string&>());
        for (std::string_view yes : {"1", "true", "yes", "on", "enabled"})
            if (ascii_iequals(word, yes)) return true;
        for (std::string_view no : {"0", "false", "no", "off", "disabled"})
            if (ascii_iequals(word, no)) return false;
        return std::nullopt;
    }
    default:
        // Fractions, exponents, null, arrays and objects are skipped.
        return std::nullopt;
    }
}

RemoteMaps& remote_maps() {
    // Lives for the whole process: views handed out must never dangle.
    static RemoteMaps* maps = new RemoteMaps();
    return *maps;
}

std::optional<std::string_view> runtime_key(std::string_view name, std::optional<std::string_view> fallback) {
    return remote_maps().runtime_key(name, fallback);
}

bool runtime_key_emptied(std::string_view name) { return remote_maps().runtime_key_emptied(name); }

bool feature_flag(std::string_view name, bool fallback) { return remote_maps().feature_flag(name, fallback); }

void load_runtime_keys(const json& block) { remote_maps().load_runtime_keys(block); }

void load_feature_flags(const json& block) { remote_maps().load_feature_flags(block); }

void load_kept_remote_config(App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return;
    auto block = (*store)->get(kRemoteConfigKey);
    if (!block) return;
    load_runtime_keys(*block);
    load_feature_flags(*block);
}

void apply_remote_config(App& app, const json& block) {
    // A view of a stored value stays valid after the block replaces it.
    auto before = runtime_key(kCameraKitTokenKey);

    load_runtime_keys(block);
    load_feature_flags(block);

    keep_remote_config(app, block);

    (void)app.shell().emit("config:remote", block.dump());

    auto after = runtime_key(kCameraKitTokenKey);
    if (before == after) return;

    diag_line("Qivo lens: hosted Camera Kit token rotated \xe2\x80\x94 re-pushing to connected pages");
    if (auto listeners = app.states().get<RemoteConfigListeners>())
        for (const auto& listener : listeners->camera_kit_token_rotated) listener(app);
}

}  // namespace qivo::app
