#pragma once
// A chat platform of the streaming tool set.
#include <array>
#include <string_view>

namespace qivo::streaming::config {

enum class PlatformId { Twitch, Kick };

// The names in JSON, in the order of the values.
constexpr auto json_enum_names(PlatformId) { return std::to_array<std::string_view>({"twitch", "kick"}); }

// "twitch" or "kick".
constexpr std::string_view platform_id_name(PlatformId p) { return json_enum_names(p)[static_cast<std::size_t>(p)]; }

}  // namespace qivo::streaming::config
