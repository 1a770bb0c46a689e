#pragma once
// The roster's side of the console log: the map name of the game state, the
// console-log floor, the hand-over of parsed `status` blocks and the start of
// the console-log reader.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "game/console_log.hpp"

namespace qivo::app {
class App;
}

namespace qivo::scout {

// The byte offset in console.log below which the reader never reads. The
// roster moves it to the log's end when it starts a new session; the reader
// sets it back to 0 on a new map.
std::atomic<std::uint64_t>& console_log_floor();

// Moves the floor to the current end of console.log (found beside the
// application's cfg folder), so a listing printed before now is not read
// again; leaves it when the log or its size is unknown.
void skip_console_log_to_end(app::App& app);

// The "name" of the "map" object of the latest game state; empty when the
// game-state server's state is not registered or the field is absent or not
// a text.
std::string current_map_name(app::App& app);

// Takes a parsed listing. Drops it when it has no rows, when no map is in
// play, when it names another map than the game state, and once the session
// is confirmed when it is no longer than the stored one. Otherwise it counts
// towards the confirmation (three equal candidate listings in a row) and,
// when it differs from the stored listing, is stored, merged, published and
// dumped on the caller's thread (which may block for the look-ups).
void roster_apply_console_status(app::App& app, game::ConsoleStatus status);

// Starts the console-log reader on a worker of the application: it follows
// console.log beside the cfg folder that `find_cfg_dir` gives while a
// process "cs2.exe" runs, reads the map from the game state and hands blocks
// to roster_apply_console_status.
Status spawn_console_log_watcher(app::App& app, game::CfgDirFinder find_cfg_dir);

}  // namespace qivo::scout
