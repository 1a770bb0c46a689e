#pragma once
// The rank-capture child role: the program started again with
// QIVO_GC_CAPTURE_DLL set reads the player's Premier rating and profile pins
// from the Game Coordinator through the Steam client library, and reports
// them as marked lines on standard output. Running it in a separate process
// keeps the main process off the game's app id.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/registry.hpp"
#include "sync/gc_messages.hpp"

namespace qivo::sync {

inline constexpr std::string_view kGcMarker = "@@QIVOGC@@";
inline constexpr std::string_view kGcPinsMarker = "@@QIVOGCPINS@@";

// The game client version sent in the client hello when neither
// QIVO_GC_VERSION nor the game's steam.inf gives one.
inline constexpr std::uint32_t kDefaultGcClientVersion = 2000244;

// Seconds from QIVO_GC_CAPTURE_SECS: trimmed, optional "+", unsigned; 22
// when absent or not a number.
std::uint64_t parse_capture_secs(std::optional<std::string_view> value);

struct CaptureNone {
    bool operator==(const CaptureNone&) const = default;
};
struct CaptureError {
    std::string message;
    bool operator==(const CaptureError&) const = default;
};
using CaptureOutcome = std::variant<CaptureNone, CapturedRank, CaptureError>;

// One capture through the Steam client library at `library_path`. Captured
// pins are left in the pending-pins slot (store_captured_pins). Writes
// nothing on standard output; its progress lines go to standard error.
CaptureOutcome gc_capture_session(const std::string& library_path, std::chrono::seconds capture_time);

// The result line for an outcome, without the line feed.
std::string capture_result_line(const CaptureOutcome& outcome);

// The client version: QIVO_GC_VERSION when it parses, else the
// "ClientVersion=" line of steam.inf in the parent of the game's cfg folder,
// else kDefaultGcClientVersion.
std::uint32_t gc_client_version(const platform::Registry& registry);
std::uint32_t gc_client_version();

// The Steam client's signed-in account: the non-zero DWORD ActiveUser under
// the current user's Software\Valve\Steam\ActiveProcess.
struct SteamActiveUser {
    bool found = false;
    std::uint32_t account_id = 0;
    bool operator==(const SteamActiveUser&) const = default;
};
SteamActiveUser steam_active_user(const platform::Registry& registry);
SteamActiveUser steam_active_user();

// Returns at once when QIVO_GC_CAPTURE_DLL is absent; otherwise runs the
// capture, prints its lines and ends the process with exit code 0.
void run_gc_capture_child();

}  // namespace qivo::sync
