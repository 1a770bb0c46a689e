#pragma once
// The scout log: the operational lines of the roster and the live scout
// (skipped and finished scans, the fullscreen fix, the strip watchdog...),
// written to standard error and appended to "qivo_scout_roster.log" in the
// per-user private folder. Each line reads "[<unix seconds>] <text>". The
// file is rotated once it reaches 5 MiB: the full file becomes
// "qivo_scout_roster.log.1" (replacing an older one) and a new file starts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace qivo::scout {

inline constexpr std::string_view kScoutLogFile = "qivo_scout_roster.log";
inline constexpr std::uint64_t kScoutLogRotateBytes = 5ull * 1024 * 1024;

// A text for a log line: in double quotes, with quotes, backslashes and
// control characters escaped so that it stays on its line.
std::string log_quoted(std::string_view s);

// The log file's path, or nothing when the private folder is unavailable.
std::optional<std::filesystem::path> scout_log_path();

// Writes one line stamped with the clock's wall time. Failures to open or
// write the file are ignored.
void roster_log(std::string_view text, const Clock& clock = Clock::system());

// Writes a block of whole lines as it stands (no stamp) to standard error,
// then appends it to the file in one write, rotating as above. Failures to
// open or write the file are ignored.
void scout_log_append(std::string_view block);

}  // namespace qivo::scout
