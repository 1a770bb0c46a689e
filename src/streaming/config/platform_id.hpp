#pragma once
// A chat platform of the streaming tool set.
#include <string_view>

namespace qivo::streaming::config {

enum class PlatformId { Twitch, Kick };

// "twitch" or "kick".
constexpr std::string_view platform_id_name(PlatformId p) { return p == PlatformId::Twitch ? "twitch" : "kick"; }

}  // namespace qivo::streaming::config
