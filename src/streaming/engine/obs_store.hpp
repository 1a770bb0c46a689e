#pragma once
// The OBS settings keys' one writer step.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::obs {

// Sets one settings key and saves the file; when the save fails the store
// keeps the key's earlier value and the store's error text comes back.
Status save_obs_store_key(app::App& app, std::string_view key, nlohmann::json value);

}  // namespace qivo::streaming::obs
