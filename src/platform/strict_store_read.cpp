/*
 * Looks a key up and calls back at most once, with the value or the repeated-key failure.
 */
#include "platform/strict_store_read.hpp"

#include <nlohmann/json.hpp>

namespace qivo::platform {

void visit_store_strict(const SettingsStore& store, std::string_view key,
                        FunctionRef<void(Result<JsonView> value)> read) {
    std::optional<std::string> repeated;
    std::optional<nlohmann::json> value = store.get(key, repeated);
    if (!value) return;
    if (repeated) return read(Result<JsonView>(fail(duplicate_field(*repeated))));
    // `value` lives only until this function returns.
    read(JsonView(*value));
}

}  // namespace qivo::platform
