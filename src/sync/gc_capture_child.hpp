#pragma once
// The rank-capture child role: the program started again with
// QIVO_GC_CAPTURE_DLL set reads the player's rank through the Steam client
// library and reports it as one marked line on standard output.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sync/gc_messages.hpp"

namespace qivo::sync {

inline constexpr std::string_view kGcMarker = "@@QIVOGC@@";
inline constexpr std::string_view kGcPinsMarker = "@@QIVOGCPINS@@";

// Seconds from QIVO_GC_CAPTURE_SECS: trimmed, optional "+", unsigned; 22
// when absent or not a number.
std::uint64_t parse_capture_secs(std::optional<std::string_view> value);

struct CaptureNone {};
struct CaptureError {
    std::string message;
};
using CaptureOutcome = std::variant<CaptureNone, CapturedRank, CaptureError>;

CaptureOutcome gc_capture_session(const std::string& library_path, std::chrono::seconds capture_time);

// The result line for an outcome, without the line feed.
std::string capture_result_line(const CaptureOutcome& outcome);

// Returns at once when QIVO_GC_CAPTURE_DLL is absent; otherwise runs the
// capture, prints its line and ends the process with exit code 0.
void run_gc_capture_child();

}  // namespace qivo::sync
