// Stand-in until the chat betting commands are built: it notes its call and
// answers what a test scripts (not betting's by default).
#include "streaming/betting/chat_bets.hpp"

#include <nlohmann/json.hpp>

#include "app/stand_in_db.hpp"

namespace qivo::streaming::betting {

bool handle_bet_command(app::App& app, const bot::IncomingChatMessage& message, std::string_view name,
                        std::string_view rest) {
    app::note_db_stand_in(app, "handle_bet_command", [&] {
        return nlohmann::json::array({message.user_id, name, rest}).dump();
    });
    return app::stand_in_answer(app, "handle_bet_command") == "true";
}

}  // namespace qivo::streaming::betting
