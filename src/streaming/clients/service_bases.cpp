/*
 * Holds one replaceable base address per web service for the whole process. The getters return a
 * string of their own, so a change reaches requests built afterwards and leaves those already
 * built alone.
 */
#include "streaming/clients/service_bases.hpp"

#include "core/service_base.hpp"

namespace qivo::streaming::chat {

namespace {

// Each base starts at its default and carries no trailing "/", because callers append paths that
// begin with one, such as "/helix/".
ServiceBase g_twitch_api{kDefaultTwitchApiBase};
ServiceBase g_twitch_identity{kDefaultTwitchIdentityBase};
ServiceBase g_twitch_clips{kDefaultTwitchClipsBase};
ServiceBase g_twitch_eventsub{kDefaultTwitchEventSubBase};
ServiceBase g_kick_api{kDefaultKickApiBase};

}  // namespace

std::string twitch_api_base() { return g_twitch_api.get(); }
void set_twitch_api_base(std::string base) { g_twitch_api.set(std::move(base)); }
std::string twitch_identity_base() { return g_twitch_identity.get(); }
void set_twitch_identity_base(std::string base) { g_twitch_identity.set(std::move(base)); }
std::string twitch_clips_base() { return g_twitch_clips.get(); }
void set_twitch_clips_base(std::string base) { g_twitch_clips.set(std::move(base)); }
std::string twitch_eventsub_base() { return g_twitch_eventsub.get(); }
void set_twitch_eventsub_base(std::string base) { g_twitch_eventsub.set(std::move(base)); }
std::string kick_api_base() { return g_kick_api.get(); }
void set_kick_api_base(std::string base) { g_kick_api.set(std::move(base)); }

}  // namespace qivo::streaming::chat
