#pragma once
// Lenient readers of obs-websocket answers: a member of the wrong type, or a
// value that is not an object, reads as absent. Numbers are read as any JSON
// number; scene item ids and other integers count only as JSON integers in
// the signed 64-bit range.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qivo::streaming::obs {

// The member `key` of `value` when `value` is an object holding it.
const nlohmann::json* answer_member(const nlohmann::json& value, std::string_view key);
// The member when it is an object / an array.
const nlohmann::json* answer_object(const nlohmann::json& value, std::string_view key);
const nlohmann::json* answer_array(const nlohmann::json& value, std::string_view key);
std::optional<std::string> answer_text(const nlohmann::json& value, std::string_view key);
std::optional<bool> answer_bool(const nlohmann::json& value, std::string_view key);
// A JSON integer in the signed 64-bit range.
std::optional<std::int64_t> answer_integer(const nlohmann::json& value, std::string_view key);
// A non-negative JSON integer.
std::optional<std::uint64_t> answer_unsigned(const nlohmann::json& value, std::string_view key);
// Any JSON number as a double; `fallback` when missing or not a number.
double answer_number(const nlohmann::json& value, std::string_view key, double fallback);

}  // namespace qivo::streaming::obs
