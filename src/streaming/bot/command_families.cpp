// Stand-ins until the lens command family is built: they note their calls.
#include "streaming/bot/command_families.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::bot {

namespace {

// Joins platform and user id, so that equal ids on two platforms give different texts.
std::string who(const IncomingChatMessage& m) {
    return std::string(config::platform_id_name(m.platform)) + ":" + m.user_id;
}

}  // namespace

// Notes a JSON array of the command's trigger and then the viewer; the configuration is not read.
void run_lens_chat_command(app::App& app, const lens::LensCommand& command, const IncomingChatMessage& message,
                           const config::StreamingConfig&) {
    app::note_stand_in(app, "run_lens_chat_command",
                       [&] { return nlohmann::json::array({command.trigger, who(message)}).dump(); });
}

// The viewer comes first here and the lens name second, the reverse of the order above, which
// matters to code that reads the notes by position.
void run_generic_lens_chat_command(app::App& app, const IncomingChatMessage& message, const config::StreamingConfig&,
                                   std::string_view lens_name) {
    app::note_stand_in(app, "run_generic_lens_chat_command",
                       [&] { return nlohmann::json::array({who(message), lens_name}).dump(); });
}

void send_throttled_system_reply(app::App& app, SystemReply reply, config::PlatformId platform,
                                 const config::StreamingConfig&) {
    app::note_stand_in(app, "send_throttled_system_reply", [&] {
        // Any reply other than lens_help is noted as "lens_camera_offline", so a further
        // SystemReply value would need its own branch here.
        return nlohmann::json::array({reply == SystemReply::lens_help ? "lens_help" : "lens_camera_offline",
                                      config::platform_id_name(platform)})
            .dump();
    });
}

}  // namespace qivo::streaming::bot
