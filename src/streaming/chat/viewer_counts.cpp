#include "streaming/chat/viewer_counts.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::chat {

namespace {

// The requests come with the platform clients; until then a call is noted
// (never its token) and a test's scripted answer is given: a count, null for
// not live, anything else (or none) as an unknown answer.
LiveViewers scripted(app::App& app, std::string_view name, std::string_view user_id) {
    app::note_stand_in(app, name, [&] { return nlohmann::json::array({std::string(user_id)}).dump(); });
    auto answer = app::stand_in_answer(app, name);
    if (!answer) return fail("the viewer count is not available");
    auto value = nlohmann::json::parse(*answer, nullptr, false);
    if (value.is_null()) return std::optional<std::uint32_t>{};
    if (value.is_number_unsigned()) return std::optional<std::uint32_t>{value.get<std::uint32_t>()};
    return fail("the viewer count is not available");
}

}  // namespace

LiveViewers twitch_get_viewer_count(app::App& app, std::string_view, std::string_view, std::string_view user_id) {
    return scripted(app, "twitch_get_viewer_count", user_id);
}

LiveViewers kick_get_channel_live(app::App& app, std::string_view, std::string_view user_id) {
    return scripted(app, "kick_get_channel_live", user_id);
}

}  // namespace qivo::streaming::chat
