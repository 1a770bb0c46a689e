#pragma once
// Strict reading of a settings value as a record: the settings records that
// refuse a repeated key (steam, integrations, network, the crosshair) read
// their value through here, because the parsed value no longer shows the
// repeat that the store noted when it read the file.
#include <optional>
#include <string>
#include <string_view>

#include "core/function_ref.hpp"
#include "core/json_read.hpp"
#include "core/json_view.hpp"
#include "core/result.hpp"
#include "platform/settings_store.hpp"

namespace qivo::platform {

// Nothing (and no call of `read`) when `key` is absent; else `read` gets the
// value, or the "duplicate field `<k>`" failure when the value held a key
// written twice.
void visit_store_strict(const SettingsStore& store, std::string_view key,
                        FunctionRef<void(Result<JsonView> value)> read);

// Nothing when `key` is absent; else the value read as T, failing with
// "duplicate field `<k>`" when the value held a key written twice.
template <class T>
std::optional<Result<T>> read_store_strict(const SettingsStore& store, std::string_view key) {
    std::optional<Result<T>> out;
    visit_store_strict(store, key, [&](Result<JsonView> value) {
        if (!value)
            out = Result<T>(fail(std::move(value.error())));
        else
            out = read_json<T>(*value);
    });
    return out;
}

}  // namespace qivo::platform
