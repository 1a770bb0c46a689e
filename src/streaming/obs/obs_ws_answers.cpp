#include "streaming/obs/obs_ws_answers.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace qivo::streaming::obs {

using nlohmann::json;

const json* answer_member(const json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

const json* answer_object(const json& value, std::string_view key) {
    const json* m = answer_member(value, key);
    return m && m->is_object() ? m : nullptr;
}

const json* answer_array(const json& value, std::string_view key) {
    const json* m = answer_member(value, key);
    return m && m->is_array() ? m : nullptr;
}

std::optional<std::string> answer_text(const json& value, std::string_view key) {
    const json* m = answer_member(value, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::optional<bool> answer_bool(const json& value, std::string_view key) {
    const json* m = answer_member(value, key);
    if (!m || !m->is_boolean()) return std::nullopt;
    return m->get<bool>();
}

std::optional<std::int64_t> answer_integer(const json& value, std::string_view key) {
    const json* m = answer_member(value, key);
    if (!m) return std::nullopt;
    if (m->is_number_unsigned()) {
        const auto u = m->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (m->is_number_integer()) return m->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::uint64_t> answer_unsigned(const json& value, std::string_view key) {
    const json* m = answer_member(value, key);
    if (!m) return std::nullopt;
    if (m->is_number_unsigned()) return m->get<std::uint64_t>();
    if (m->is_number_integer() && m->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(m->get<std::int64_t>());
    return std::nullopt;
}

double answer_number(const json& value, std::string_view key, double fallback) {
    const json* m = answer_member(value, key);
    if (!m || !m->is_number()) return fallback;
    return m->get<double>();
}

}  // namespace qivo::streaming::obs
