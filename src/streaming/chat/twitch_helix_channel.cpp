// Stand-ins for the three Helix requests until the Helix client is built:
// each notes its call (never the token) and gives a test's scripted answer
// (JSON): null is success (no category for the look-up), a text is the
// category id found, {"error": text} a failure. With no answer scripted the
// requests fail, so nothing is reported as done that was not.
#include "streaming/chat/twitch_channel_actions.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::chat {

namespace {

using nlohmann::json;

constexpr std::string_view kNotAvailable = "Twitch channel requests are not available in this build";

json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(); }

// The scripted answer: a value, or the failure it names.
Result<json> scripted(app::App& app, std::string_view name) {
    auto answer = app::stand_in_answer(app, name);
    if (!answer) return fail(std::string(kNotAvailable));
    auto value = json::parse(*answer, nullptr, false);
    if (value.is_object() && value.contains("error") && value["error"].is_string())
        return fail(value["error"].get<std::string>());
    if (value.is_discarded()) return fail(std::string(kNotAvailable));
    return value;
}

}  // namespace

Result<std::optional<std::string>> twitch_find_game_id(app::App& app, const TwitchAuth& auth, std::string_view name) {
    app::note_stand_in(app, "twitch_find_game_id",
                       [&] { return json::array({auth.client_id, std::string(name)}).dump(); });
    auto value = scripted(app, "twitch_find_game_id");
    if (!value) return fail(std::move(value.error()));
    if (value->is_string()) return std::optional<std::string>{value->get<std::string>()};
    return std::optional<std::string>{};
}

Status twitch_update_channel(app::App& app, const TwitchAuth& auth, std::string_view broadcaster_id,
                             const std::optional<std::string>& title, const std::optional<std::string>& game_id) {
    if (!title && !game_id) return {};
    app::note_stand_in(app, "twitch_update_channel", [&] {
        return json::array({auth.client_id, std::string(broadcaster_id), opt(title), opt(game_id)}).dump();
    });
    auto value = scripted(app, "twitch_update_channel");
    if (!value) return fail(std::move(value.error()));
    return {};
}

Status twitch_create_stream_marker(app::App& app, const TwitchAuth& auth, std::string_view user_id,
                                   std::string_view description) {
    app::note_stand_in(app, "twitch_create_stream_marker", [&] {
        return json::array({auth.client_id, std::string(user_id), std::string(description)}).dump();
    });
    auto value = scripted(app, "twitch_create_stream_marker");
    if (!value) return fail(std::move(value.error()));
    return {};
}

}  // namespace qivo::streaming::chat
