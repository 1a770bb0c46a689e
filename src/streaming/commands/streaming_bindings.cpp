/*
 * Calls the nine family binders in turn on one dispatcher, each registering its own command names;
 * a further family becomes reachable through this path once its binder is called here.
 */
#include "streaming/commands/command_frame.hpp"
#include "streaming/commands/family_bindings.hpp"
#include "streaming/commands/ledger_commands.hpp"
#include "streaming/commands/post_commands.hpp"

namespace qivo::streaming::commands {

void bind_streaming_commands(app::Dispatcher& d) {
    bind_sign_in_commands(d);
    bind_status_commands(d);
    bind_config_commands(d);
    bind_chat_action_commands(d);
    bind_ledger_grant_commands(d);
    bind_betting_commands(d);
    bind_post_commands(d);
    bind_effects_commands(d);
    bind_giphy_commands(d);
}

}  // namespace qivo::streaming::commands
