#pragma once
// The share-code walk: from the newest known match share code, the Steam Web
// API gives the code of the user's next match, and so on; every code found
// is queued in stats.db, then the queued codes are resolved one by one into
// matches through the sync helper and stored like synced matches. The queue
// and the cursor (the newest code known) live in the database, so a walk
// stopped by the game, an error or its request cap continues later.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "core/sqlite.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::stats {
class StatsDb;
}

namespace qivo::sync {

inline constexpr std::string_view kShareCodeProgressEvent = "sharecode:progress";
inline constexpr std::string_view kShareCodeErrorEvent = "sharecode:error";
inline constexpr std::string_view kShareCodeCompleteEvent = "sharecode:complete";

inline constexpr std::string_view kNextCodePath = "/ICSGOPlayers_730/GetNextMatchSharingCode/v1/";
inline constexpr int kMaxDiscoveryRequests = 2000;
inline constexpr auto kDiscoveryPause = std::chrono::milliseconds{1100};
inline constexpr std::uint64_t kDefaultResolveCooldownSecs = 45;
// Busy answers for one code before the walk gives up on it for now.
inline constexpr int kMaxBusyRetries = 3;
// Matches the demo pass looks at after a walk.
inline constexpr std::size_t kWalkDemoPassLimit = 50;
inline constexpr auto kWalkThreadStartDelay = std::chrono::seconds{3};
inline constexpr auto kWalkThreadPoll = std::chrono::seconds{2};

inline constexpr const char* kWalkGameOpenText =
    "CS2 is open \u2014 close it so Qivo can read your matches (Steam allows one Game Coordinator connection per "
    "account).";
inline constexpr const char* kWalkGameStartingText = "CS2 is starting \u2014 stopped. It resumes once CS2 is closed.";
inline constexpr const char* kWalkGameMidResolveText = "CS2 opened mid-resolve \u2014 stopped. It resumes once CS2 is closed.";
inline constexpr const char* kWalkRateLimitedText =
    "Steam's Game Coordinator is rate-limiting match lookups right now. Qivo keeps resolving in the background \u2014 "
    "a large history takes a while (about a minute per match).";

// Queue states.
enum class ShareCodeState : std::int64_t { Pending = 0, Resolved = 1, Failed = 2 };

struct ShareCodeWalkStatus {
    std::optional<std::string> cursor;
    std::int64_t total_discovered = 0;
    std::int64_t total_resolved = 0;
    std::int64_t total_pending = 0;
    std::int64_t total_failed = 0;
    bool running = false;
    bool cs2_blocked = false;
    std::optional<std::string> last_error;
};
constexpr auto json_record(const ShareCodeWalkStatus*) {
    using R = ShareCodeWalkStatus;
    return qivo::record("ShareCodeWalkStatus", qivo::required("cursor", &R::cursor),
                        qivo::required("totalDiscovered", &R::total_discovered),
                        qivo::required("totalResolved", &R::total_resolved),
                        qivo::required("totalPending", &R::total_pending),
                        qivo::required("totalFailed", &R::total_failed), qivo::required("running", &R::running),
                        qivo::required("cs2Blocked", &R::cs2_blocked), qivo::required("lastError", &R::last_error));
}

struct ShareCodeProgress {
    std::string phase;  // "discovering" or "resolving"
    std::int64_t done = 0;
    std::int64_t total = 0;
};
constexpr auto json_record(const ShareCodeProgress*) {
    using R = ShareCodeProgress;
    return qivo::record("ShareCodeProgress", qivo::required("phase", &R::phase), qivo::required("done", &R::done),
                        qivo::required("total", &R::total));
}

// A walk should run (taken by the walk thread) / a walk runs.
std::atomic<bool>& share_code_walk_requested();
std::atomic<bool>& share_code_walk_running();

// --- the queue and the cursor (the caller holds the database lock, except
// for mark_share_code, which takes it) ----------------------------------------
std::optional<std::string> read_share_code_cursor(SqliteConnection& db);
Status write_share_code_cursor(SqliteConnection& db, const std::string& code, std::int64_t now);
// Queues the code with its decoded text form (empty when it does not decode);
// a code already queued stays as it is.
void enqueue_share_code(SqliteConnection& db, const std::string& code, std::int64_t now);
void mark_share_code(stats::StatsDb& db, const std::string& code, ShareCodeState state, std::int64_t now);
// All rows, or those in `state`; 0 when they cannot be counted.
std::int64_t count_share_codes(SqliteConnection& db, std::optional<ShareCodeState> state = std::nullopt);
// The pending codes, newest first (equal times by code, descending).
Result<std::vector<std::string>> pending_share_codes(SqliteConnection& db);
ShareCodeWalkStatus share_code_walk_snapshot(SqliteConnection& db);

// Whether the settings hold the Web API key, the SteamID64, the match auth
// code and the starting share code.
bool share_code_keys_ready(app::App& app);

// QIVO_GC_RESOLVE_COOLDOWN_SECS: whole seconds, an optional leading "+";
// anything else, and 0, give 45.
std::uint64_t resolve_cooldown_secs();

// One walk: discovery, then resolution, the demo pass and the merge, then
// sharecode:complete. Ends early (without the last steps) once `stop` is
// requested.
void run_share_code_walk(app::App& app, std::stop_token stop);

// Asks for a walk when the keys are there and codes are pending.
void resume_share_code_walk(app::App& app);

// The walk thread's body: a first look 3 s after the start, then a walk
// whenever one was requested.
void share_code_walk_thread(app::App& app, std::stop_token stop);

// Front-end commands: sharecode_start_walk, sharecode_walk_status.
void bind_share_code_commands(app::Dispatcher& d);

// `text` with every occurrence of the secrets, as given and percent-encoded,
// replaced by "***".
std::string without_secrets(std::string text, std::initializer_list<std::string_view> secrets);

}  // namespace qivo::sync
