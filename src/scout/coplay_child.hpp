#pragma once
// The co-play child role: the program started again with QIVO_COPLAY_DLL set
// reads the recent co-play list through the Steam client library and reports
// it as one marked line on standard output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vector>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/steam_client_api.hpp"
#include "scout/coplay_records.hpp"

namespace qivo::scout {

// The app id the Steam session runs as when QIVO_COPLAY_APPID gives none.
inline constexpr std::string_view kCoplayDefaultAppId = "730";

struct CoplayChildEnv {
    std::string dll_path;
    std::optional<std::uint32_t> self_account;
    std::int64_t recent_secs = 0;
    std::optional<std::int64_t> map_started;
    bool operator==(const CoplayChildEnv&) const = default;
};

// The value of an environment variable by name; nothing when it is not set.
using EnvLookup = FunctionRef<std::optional<std::string>(const char* name)>;

// Reads the child's variables; nothing when QIVO_COPLAY_DLL is absent (its
// value is the library path, whatever bytes it holds). A number variable
// that is not UTF-8 counts as absent; the numbers are read after
// trimming white space, as decimal digits with an optional "+" (and "-" for
// the two signed ones); an unreadable number counts as absent (the window
// then as 0).
std::optional<CoplayChildEnv> read_coplay_child_env(EnvLookup lookup);
// The same from the process environment.
std::optional<CoplayChildEnv> read_coplay_child_env();

// The app id for the session: the value of QIVO_COPLAY_APPID as it stands
// when it is UTF-8 and not blank, else "730".
std::string coplay_app_id(const std::optional<std::string>& appid_var);

// Ends the Steam session when the owner goes away: SteamAPI_Shutdown once,
// when it is bound and the session was initialised.
class SteamShutdown {
public:
    SteamShutdown() = default;
    explicit SteamShutdown(platform::steam::ShutdownFn fn) : fn_(fn) {}
    SteamShutdown(SteamShutdown&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
    SteamShutdown& operator=(SteamShutdown&& other) noexcept;
    SteamShutdown(const SteamShutdown&) = delete;
    SteamShutdown& operator=(const SteamShutdown&) = delete;
    ~SteamShutdown() { run(); }

    // Shuts down now (once).
    void run();

private:
    platform::steam::ShutdownFn fn_ = nullptr;
};

// An open Steam session of the co-play child: the loaded library, the
// friends interface (never null), the matchmaking interface (may be null)
// and the bound entry points (the optional ones may be null). Going away it
// shuts the session down, then frees the library.
struct CoplaySession {
    platform::DynamicLibrary library;
    // After the library, so that it runs before the library is freed.
    SteamShutdown shutdown;

    void* friends = nullptr;
    void* matchmaking = nullptr;

    platform::steam::RunCallbacksFn run_callbacks = nullptr;
    platform::steam::GetCoplayFriendCountFn coplay_friend_count = nullptr;
    platform::steam::GetCoplayFriendFn coplay_friend = nullptr;
    platform::steam::GetFriendCoplayGameFn friend_coplay_game = nullptr;
    platform::steam::GetFriendCoplayTimeFn friend_coplay_time = nullptr;
    platform::steam::GetFriendPersonaNameFn friend_persona_name = nullptr;
    platform::steam::RequestUserInformationFn request_user_information = nullptr;

    platform::steam::GetPersonaNameFn persona_name = nullptr;
    platform::steam::GetFriendCountFn friend_count = nullptr;
    platform::steam::GetFriendByIndexFn friend_by_index = nullptr;
    platform::steam::GetFriendGamePlayedFn friend_game_played = nullptr;
    platform::steam::GetNumLobbyMembersFn lobby_member_count = nullptr;
    platform::steam::GetLobbyMemberByIndexFn lobby_member_at = nullptr;

    // Shuts the session down (when bound) and frees the library.
    void end();
};

// Opens the Steam session for the co-play reads: sets SteamAppId and
// SteamGameId, loads the library, binds what the reads need, initialises
// Steam and takes the friends and matchmaking interfaces. The error text
// names the first step that failed; nothing stays loaded after an error, and
// a session that was initialised has been shut down.
Result<CoplaySession> coplay_read_session(const std::string& dll_path);

// The co-play players, the party and the user, newest co-play time first
// (15 name-wait passes of 100 ms included).
std::vector<CoplayEntry> collect_coplay_entries(const CoplaySession& session, std::optional<std::uint32_t> self_account,
                                                std::int64_t window, std::optional<std::int64_t> map_start);

// The user's friends in the game now with their names, in friend-list order
// (10 name-wait passes of 80 ms when there is any).
std::vector<CoplayFriend> collect_ingame_friends(const CoplaySession& session);

// The whole child run for `env`: the session, the reads and the end of the
// session; the result line without its line feed.
std::string coplay_child_line(const CoplayChildEnv& env);

// Returns at once when QIVO_COPLAY_DLL is absent; otherwise prints the
// result line and ends the process with exit code 0.
void coplay_child_main();

}  // namespace qivo::scout
