#pragma once
// One run of the outside sync helper tool: it lists the user's recent
// matches (or one match) from the Game Coordinator into an output file and
// tells its outcome by its exit code.
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "sync/gc_match_list.hpp"

namespace qivo::sync {

// The helper and the Steam client library, under the program's own folder.
inline constexpr std::string_view kHelperRelativePath = "binaries/boiler-writter-x86_64-pc-windows-msvc.exe";
inline constexpr std::string_view kSteamLibraryName = "steam_api64.dll";
inline constexpr std::string_view kHelperVersionText = "boiler-writter v1.7.0";

inline constexpr auto kHelperDeadline = std::chrono::seconds{30};
inline constexpr auto kHelperPoll = std::chrono::milliseconds{150};
// The most of the helper's output file that is read.
inline constexpr std::size_t kHelperOutputCap = 16 * 1024 * 1024;
inline constexpr const char* kHelperStoppedText = "Sync helper stopped: the program is quitting";

inline constexpr const char* kGameStartingText = "CS2 is starting \u2014 released the Game Coordinator for the game.";

// The error text of a helper exit code; nothing for 0 (read the file) and 5
// (no matches).
std::optional<std::string> helper_exit_error(int code);

// The output file of this process's runs: "qivo-gc-{pid}.bin" in the
// per-user private folder.
Result<std::filesystem::path> helper_output_path();

// Runs the helper once under gc_capture_lock: program `helper`, working
// folder `helper_dir`, arguments the output file then `extra_args`, every
// standard stream on the null device. The helper is killed when the game
// starts, after 30 s or when `stop` is requested (the program quits); it
// never outlives the call, and the output file is removed before the start
// and on every way out. The output file is read up to 16 MiB.
Result<std::vector<CDataGcCStrike15V2MatchInfo>> run_helper(const std::filesystem::path& helper,
                                                            const std::filesystem::path& helper_dir,
                                                            const std::vector<std::string>& extra_args,
                                                            Clock& clock = Clock::system(),
                                                            std::stop_token stop = {});

// The diagnostic lines of QIVO_GC_DUMP about the first match of a list.
std::vector<std::string> gc_dump_lines(const std::vector<CDataGcCStrike15V2MatchInfo>& matches);

}  // namespace qivo::sync
