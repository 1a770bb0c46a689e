#pragma once
// Strict reading of a settings value as a record: the settings records that
// refuse a repeated key (steam, integrations, network, the crosshair) read
// their value through here, because the parsed value no longer shows the
// repeat that the store noted when it read the file.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/json_read.hpp"
#include "core/json_view.hpp"
#include "core/result.hpp"
#include "platform/settings_store.hpp"

namespace qivo::platform {

// Nothing when `key` is absent; else the value read as T, failing with
// "duplicate field `<k>`" when the value held a key written twice.
template <class T>
std::optional<Result<T>> read_store_strict(const SettingsStore& store, std::string_view key) {
    std::optional<std::string> repeated;
    std::optional<nlohmann::json> value = store.get(key, repeated);
    if (!value) return std::nullopt;
    if (repeated) return Result<T>(fail(duplicate_field(*repeated)));
    return read_json<T>(JsonView(*value));
}

}  // namespace qivo::platform
