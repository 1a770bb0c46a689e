#pragma once
// The main process's side of the co-play read: starts the program's own
// executable in the co-play child role, reads both of its output streams to
// their end and turns the last marked line into the result. The main process
// itself never loads the Steam client library for this.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "scout/coplay_records.hpp"

namespace qivo::scout {

// A child still running after this long is killed.
inline constexpr std::chrono::milliseconds kCoplayChildDeadline{30'000};
// The child prints one marked line; a longer line than this is not kept.
inline constexpr std::size_t kCoplayMaxChildOutput = 4 * 1024 * 1024;

// The variables the child gets on top of this process's environment:
// QIVO_COPLAY_DLL and QIVO_COPLAY_RECENT always, QIVO_COPLAY_SELF and
// QIVO_COPLAY_STARTED only when known.
std::vector<std::pair<std::string, std::string>> coplay_child_variables(const std::filesystem::path& library_path,
                                                                        std::optional<std::uint32_t> self_account,
                                                                        std::int64_t window,
                                                                        std::optional<std::int64_t> map_start);

// Runs one child and reads its answer; on success writes the summary line
// to standard error. `executable` is the program to start (default: the
// running one); a child still running at `deadline` (measured on `clock`)
// or when `stop` is requested is killed and the call fails as if it had
// printed nothing. However much it prints, the last marked line is kept.
Result<CoplayChildResult> run_coplay_child(const std::filesystem::path& library_path,
                                           std::optional<std::uint32_t> self_account, std::int64_t window,
                                           std::optional<std::int64_t> map_start,
                                           const std::optional<std::filesystem::path>& executable = std::nullopt,
                                           std::chrono::milliseconds deadline = kCoplayChildDeadline,
                                           const Clock& clock = Clock::system(), std::stop_token stop = {});

}  // namespace qivo::scout
