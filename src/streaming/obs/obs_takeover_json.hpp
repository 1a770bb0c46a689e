#pragma once
// Internal to the takeover's .cpp files: the records written as JSON with
// their keys in declaration order (nlohmann's ordered object).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>


namespace qivo::streaming::obs {

inline nlohmann::ordered_json optional_json(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace qivo::streaming::obs
