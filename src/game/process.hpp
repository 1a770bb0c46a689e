#pragma once
// Small process and window utilities: whether a program runs, the
// executable of a process, the process list and the game's forced close, and
// bringing a program's window to the front or asking its windows to close.
//
// Names are compared in their comparable form: the executable's file name
// with invalid text replaced by U+FFFD and lower-cased by the full Unicode
// mapping; two names match only whole, byte for byte.
//
// Each utility has a form over explicit tables (for tests and for callers
// that hold their own) and a form over the machine's own processes and the
// desktop's windows. None reports an error: what cannot be read counts as
// absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "platform/process_table.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

inline constexpr std::string_view kGameExe = "cs2.exe";
// The game's own binary on Linux; it counts as "cs2.exe" there.
inline constexpr std::string_view kLinuxGameExe = "cs2";
inline constexpr std::string_view kDemoManagerExe = "cs demo manager.exe";
inline constexpr std::string_view kSteamExe = "steam.exe";
// The Linux Steam client's process; it counts as "steam.exe" there.
inline constexpr std::string_view kLinuxSteamExe = "steam";

// The comparable form of an executable file name.
std::string comparable_exe_name(std::string_view file_name);

// The comparable form of the file name of the process's executable (the part
// of its full path after the last '\' or '/'), or nothing.
std::optional<std::string> process_exe_name(const platform::ProcessTable& processes, std::uint32_t pid);
std::optional<std::string> process_exe_name(std::uint32_t pid);

// Whether some process has the executable `name`; `name` is lower-cased
// first, so any letter case finds it. "cs2" does not find "cs2.exe"; on
// Linux, "cs2.exe" finds the game's binary "cs2" and "steam.exe" the Steam
// client "steam".
bool is_process_running(const platform::ProcessTable& processes, std::string_view name);
bool is_process_running(std::string_view name);

// Whether the game runs, as the loops that wait for it ask: on the system's
// table and clock one answer for all of them, found again by a walk of the
// table (which reads every process's entry) at most once a second while the
// game runs and once every 3 s while it does not (the loops that wait for it
// look every 3 s or more); any other table or clock is asked each time. The
// second form asks the system's table.
bool game_running_shared(const platform::ProcessTable& processes, Clock& clock);
bool game_running_shared(Clock& clock);

// The comparable names of all processes, each once, empty ones left out,
// in ascending byte order; empty when the list cannot be read.
std::vector<std::string> list_processes(const platform::ProcessTable& processes);
std::vector<std::string> list_processes();

// Ends every "cs2.exe" and then every "cs demo manager.exe" (exit code 1)
// and returns how many were ended.
std::uint32_t force_close_cs2(platform::ProcessTable& processes);
std::uint32_t force_close_cs2();

// Brings the first visible, unowned top-level window of the program `name`
// to the front. `name` is compared as given (pass it in lower case). True
// when such a window was found, whatever the request's outcome.
bool focus_process_window(platform::WindowTable& windows, const platform::ProcessTable& processes,
                          std::string_view name);
bool focus_process_window(app::App& app, std::string_view name);

// Asks every visible, unowned top-level window of the program `name` to
// close; returns how many requests were posted.
std::uint32_t close_process_windows(platform::WindowTable& windows, const platform::ProcessTable& processes,
                                    std::string_view name);
std::uint32_t close_process_windows(app::App& app, std::string_view name);

// The front end's commands, as JSON texts: `list_processes` gives an array
// of texts, `force_close_cs2` a number. Neither fails.
std::string list_processes_command();
std::string force_close_cs2_command();

}  // namespace qivo::game
