#pragma once
// The families of streaming commands bound by bind_streaming_commands, one
// file each, so that no one file holds every command's argument and answer
// records.
namespace qivo::app {
class Dispatcher;
}

namespace qivo::streaming::commands {

// The Twitch device flow, the Kick sign-in and disconnecting an account.
void bind_sign_in_commands(app::Dispatcher& d);
// The status, the template preview, the crosshair code, and the activity
// and viewer counts.
void bind_status_commands(app::Dispatcher& d);
// The configuration document: read and save.
void bind_config_commands(app::Dispatcher& d);
// Chat posts, polls, predictions, the flash raffle test and clips.
void bind_chat_action_commands(app::Dispatcher& d);
// The points ledger and the manual markets.
void bind_betting_commands(app::Dispatcher& d);
// The effects player's panic switch, its status and the OBS test effect.
void bind_effects_commands(app::Dispatcher& d);
// The GIF plays the front end asks for, and the announcement of the chat
// GIF commands.
void bind_giphy_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::commands
