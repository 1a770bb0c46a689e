// Stand-ins until the flash raffles, the GIF and lens command families and
// the built-in replies are built: they note their calls; the raffle answers
// what a test scripts (not the raffle's by default) and a reply is the
// scripted text, else the command's own template.
#include "streaming/bot/command_families.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::bot {

namespace {

std::string who(const IncomingChatMessage& m) {
    return std::string(config::platform_id_name(m.platform)) + ":" + m.user_id;
}

}  // namespace

bool join_flash_raffle(app::App& app, const IncomingChatMessage& message, std::string_view name) {
    app::note_stand_in(app, "join_flash_raffle", [&] { return nlohmann::json::array({who(message), name}).dump(); });
    return app::stand_in_answer(app, "join_flash_raffle") == "true";
}

void run_giphy_chat_command(app::App& app, const alerts::GiphyCommand& command, const IncomingChatMessage& message,
                            const config::StreamingConfig&, std::string_view rest) {
    app::note_stand_in(app, "run_giphy_chat_command",
                       [&] { return nlohmann::json::array({command.trigger, who(message), rest}).dump(); });
}

void run_lens_chat_command(app::App& app, const lens::LensCommand& command, const IncomingChatMessage& message,
                           const config::StreamingConfig&) {
    app::note_stand_in(app, "run_lens_chat_command",
                       [&] { return nlohmann::json::array({command.trigger, who(message)}).dump(); });
}

void run_generic_lens_chat_command(app::App& app, const IncomingChatMessage& message, const config::StreamingConfig&,
                                   std::string_view lens_name) {
    app::note_stand_in(app, "run_generic_lens_chat_command",
                       [&] { return nlohmann::json::array({who(message), lens_name}).dump(); });
}

void send_throttled_system_reply(app::App& app, SystemReply reply, config::PlatformId platform,
                                 const config::StreamingConfig&) {
    app::note_stand_in(app, "send_throttled_system_reply", [&] {
        return nlohmann::json::array({reply == SystemReply::lens_help ? "lens_help" : "lens_camera_offline",
                                      config::platform_id_name(platform)})
            .dump();
    });
}

std::string render_builtin_reply(app::App& app, const std::vector<config::ChatCommand>&,
                                 const config::ChatCommand& command, const IncomingChatMessage& message) {
    app::note_stand_in(app, "render_builtin_reply",
                       [&] { return nlohmann::json::array({command.id, who(message)}).dump(); });
    if (auto scripted = app::stand_in_answer(app, "render_builtin_reply")) return *scripted;
    return command.response_template;
}

}  // namespace qivo::streaming::bot
