#include "scout/coplay_child.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <thread>
#include <type_traits>

#include "core/clock.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "core/utf8_scan.hpp"
#include "scout/coplay_collect.hpp"

namespace qivo::scout {

std::optional<CoplayChildEnv> read_coplay_child_env(EnvLookup lookup) {
    const auto text = [&](const char* name) -> std::optional<std::string> {
        auto v = lookup(name);
        if (v && !utf8_valid(*v)) return std::nullopt;
        return v;
    };
    auto dll = lookup("QIVO_COPLAY_DLL");
    if (!dll) return std::nullopt;
    CoplayChildEnv env;
    env.dll_path = std::move(*dll);
    if (auto v = text("QIVO_COPLAY_SELF")) env.self_account = parse_integer_trimmed<std::uint32_t>(*v);
    if (auto v = text("QIVO_COPLAY_RECENT")) env.recent_secs = parse_integer_trimmed<std::int64_t>(*v).value_or(0);
    if (auto v = text("QIVO_COPLAY_STARTED")) env.map_started = parse_integer_trimmed<std::int64_t>(*v);
    return env;
}

std::optional<CoplayChildEnv> read_coplay_child_env() {
    return read_coplay_child_env([](const char* name) { return env_var(name); });
}

std::string coplay_app_id(const std::optional<std::string>& appid_var) {
    if (appid_var && utf8_valid(*appid_var) && !trim_ws(*appid_var).empty()) return *appid_var;
    return std::string(kCoplayDefaultAppId);
}

SteamShutdown& SteamShutdown::operator=(SteamShutdown&& other) noexcept {
    if (this != &other) {
        run();
        fn_ = std::exchange(other.fn_, nullptr);
    }
    return *this;
}

void SteamShutdown::run() {
    if (auto fn = std::exchange(fn_, nullptr)) fn();
}

void CoplaySession::end() {
    shutdown.run();
    library.close();
}

namespace {

namespace steam = platform::steam;
using namespace std::chrono_literals;

constexpr int kEntryNamePasses = 15;
constexpr auto kEntryNamePause = 100ms;
constexpr int kFriendNamePasses = 10;
constexpr auto kFriendNamePause = 80ms;

constexpr const char* kFriendsAccessors[] = {"SteamAPI_SteamFriends_v018", "SteamAPI_SteamFriends_v017",
                                             "SteamAPI_SteamFriends_v019", "SteamAPI_SteamFriends_v016"};
constexpr const char* kMatchmakingAccessors[] = {"SteamAPI_SteamMatchmaking_v009", "SteamAPI_SteamMatchmaking_v010",
                                                 "SteamAPI_SteamMatchmaking_v008"};

void coplay_diag(std::string_view text) { diag_line("[coplay-child] " + std::string(text)); }

// The first accessor that is exported and hands out an interface.
void* first_interface(const platform::DynamicLibrary& lib, std::span<const char* const> accessors) {
    for (const char* name : accessors)
        if (auto accessor = lib.function<steam::InterfaceAccessorFn>(name))
            if (void* iface = accessor()) return iface;
    return nullptr;
}

void name_wait(const CoplaySession& s, int passes, std::chrono::milliseconds pause) {
    for (int i = 0; i < passes; ++i) {
        s.run_callbacks();
        std::this_thread::sleep_for(pause);
    }
}

// The friend list with each friend's game-info record (only for friends the
// library reports in a game); empty without the three friend-list calls.
std::vector<FriendState> read_friend_states(const CoplaySession& s) {
    std::vector<FriendState> out;
    if (!s.friend_count || !s.friend_by_index || !s.friend_game_played) return out;
    const int count = s.friend_count(s.friends, steam::kFriendFlagImmediate);
    for (int i = 0; i < count; ++i) {
        const std::uint64_t id = s.friend_by_index(s.friends, i, steam::kFriendFlagImmediate);
        if (id == 0) continue;
        FriendState state{id, std::nullopt};
        std::array<std::uint8_t, kFriendGameInfoSize> record{};
        if (s.friend_game_played(s.friends, id, record.data())) state.game = FriendGameInfo::from_bytes(record);
        out.push_back(state);
    }
    return out;
}

std::optional<std::string> server_endpoint_of(const CoplaySession& s, std::uint64_t id) {
    if (!s.friend_game_played) return std::nullopt;
    std::array<std::uint8_t, kFriendGameInfoSize> record{};
    if (!s.friend_game_played(s.friends, id, record.data())) return std::nullopt;
    return coplay_server_endpoint(FriendGameInfo::from_bytes(record));
}

}  // namespace

Result<CoplaySession> coplay_read_session(const std::string& dll_path) {
    if (!metadata_readable(dll_path)) return fail("steam_api64.dll not found at " + dll_path);

    const std::string app_id = coplay_app_id(env_var("QIVO_COPLAY_APPID"));
    ::setenv("SteamAppId", app_id.c_str(), 1);
    ::setenv("SteamGameId", app_id.c_str(), 1);

    CoplaySession s;
    {
        auto lib = platform::DynamicLibrary::open(dll_path);
        if (!lib) {
            coplay_diag("loader: " + lib.error());
            return fail("load steam_api64.dll: LoadLibraryExW failed");
        }
        s.library = std::move(*lib);
    }
    const platform::DynamicLibrary& lib = s.library;
    auto init = lib.function<steam::InitFlatFn>("SteamAPI_InitFlat");
    if (!init) return fail("SteamAPI_InitFlat missing");
    auto shutdown = lib.function<steam::ShutdownFn>("SteamAPI_Shutdown");
    s.run_callbacks = lib.function<steam::RunCallbacksFn>("SteamAPI_RunCallbacks");
    if (!s.run_callbacks) return fail("RunCallbacks missing");

    std::array<char, steam::kInitErrorBytes> message{};
    const int result = init(message.data());
    if (result != 0) {
        message.back() = '\0';
        return fail("SteamAPI_InitFlat failed (result " + std::to_string(result) + "): " + steam_text(message.data()) +
                    " \u2014 is Steam running and logged in?");
    }
    // From here on every way out shuts the session down before the library
    // is freed.
    s.shutdown = SteamShutdown(shutdown);

    s.friends = first_interface(lib, kFriendsAccessors);
    if (!s.friends) return fail("could not acquire ISteamFriends (no flat accessor resolved)");

    const auto bind = [&](auto& slot, const char* name) {
        slot = lib.function<std::remove_reference_t<decltype(slot)>>(name);
        return slot != nullptr;
    };
    if (!bind(s.coplay_friend_count, "SteamAPI_ISteamFriends_GetCoplayFriendCount"))
        return fail("GetCoplayFriendCount missing");
    if (!bind(s.coplay_friend, "SteamAPI_ISteamFriends_GetCoplayFriend")) return fail("GetCoplayFriend missing");
    if (!bind(s.friend_coplay_game, "SteamAPI_ISteamFriends_GetFriendCoplayGame"))
        return fail("GetFriendCoplayGame missing");
    if (!bind(s.friend_coplay_time, "SteamAPI_ISteamFriends_GetFriendCoplayTime"))
        return fail("GetFriendCoplayTime missing");
    if (!bind(s.friend_persona_name, "SteamAPI_ISteamFriends_GetFriendPersonaName"))
        return fail("GetFriendPersonaName missing");
    if (!bind(s.request_user_information, "SteamAPI_ISteamFriends_RequestUserInformation"))
        return fail("RequestUserInformation missing");

    s.persona_name = lib.function<steam::GetPersonaNameFn>("SteamAPI_ISteamFriends_GetPersonaName");
    s.friend_count = lib.function<steam::GetFriendCountFn>("SteamAPI_ISteamFriends_GetFriendCount");
    s.friend_by_index = lib.function<steam::GetFriendByIndexFn>("SteamAPI_ISteamFriends_GetFriendByIndex");
    s.friend_game_played = lib.function<steam::GetFriendGamePlayedFn>("SteamAPI_ISteamFriends_GetFriendGamePlayed");

    s.matchmaking = first_interface(lib, kMatchmakingAccessors);
    s.lobby_member_count = lib.function<steam::GetNumLobbyMembersFn>("SteamAPI_ISteamMatchmaking_GetNumLobbyMembers");
    s.lobby_member_at = lib.function<steam::GetLobbyMemberByIndexFn>("SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex");
    return s;
}

std::vector<CoplayEntry> collect_coplay_entries(const CoplaySession& s, std::optional<std::uint32_t> self_account,
                                                std::int64_t window, std::optional<std::int64_t> map_start) {
    const std::int64_t now = unix_now_secs();
    const std::optional<std::uint64_t> own_id =
        self_account ? std::optional(steam_id64_of_account(*self_account)) : std::nullopt;

    std::vector<CoplayListRow> rows;
    const int count = s.coplay_friend_count(s.friends);
    for (int i = 0; i < count; ++i) {
        CoplayListRow row;
        row.steam_id = s.coplay_friend(s.friends, i);
        if (row.steam_id == 0) continue;
        row.app_id = s.friend_coplay_game(s.friends, row.steam_id);
        if (row.app_id != kCoplayGameAppId) continue;
        row.time = s.friend_coplay_time(s.friends, row.steam_id);
        rows.push_back(row);
    }
    const std::vector<CoplayPick> picks = select_coplay_players(rows, now, window, map_start);

    std::vector<std::uint64_t> party;
    if (own_id && s.matchmaking && s.lobby_member_count && s.lobby_member_at) {
        const std::vector<FriendState> friends = read_friend_states(s);
        auto member_count = [&](std::uint64_t lobby) { return s.lobby_member_count(s.matchmaking, lobby); };
        auto member_at = [&](std::uint64_t lobby, std::int32_t k) { return s.lobby_member_at(s.matchmaking, lobby, k); };
        party = coplay_party_members(*own_id, friends, LobbyReader{member_count, member_at});
    }

    for (std::uint64_t id : coplay_name_requests(picks, party, own_id)) s.request_user_information(s.friends, id, true);
    name_wait(s, kEntryNamePasses, kEntryNamePause);

    auto make = [&](std::uint64_t id, std::int64_t time, bool from_party) {
        const bool self = own_id && *own_id == id;
        std::string persona = self ? (s.persona_name ? steam_text(s.persona_name(s.friends)) : std::string())
                                   : steam_text(s.friend_persona_name(s.friends, id));
        return build_coplay_entry(id, own_id, now, time, from_party, std::move(persona), server_endpoint_of(s, id));
    };
    return merge_coplay_entries(picks, party, own_id, now, make);
}

std::vector<CoplayFriend> collect_ingame_friends(const CoplaySession& s) {
    const std::vector<std::uint64_t> ids = ingame_friend_ids(read_friend_states(s));
    if (ids.empty()) return {};
    for (std::uint64_t id : ids) s.request_user_information(s.friends, id, true);
    name_wait(s, kFriendNamePasses, kFriendNamePause);
    std::vector<std::pair<std::uint64_t, std::string>> named;
    named.reserve(ids.size());
    for (std::uint64_t id : ids) named.emplace_back(id, steam_text(s.friend_persona_name(s.friends, id)));
    return coplay_friend_pairs(named);
}

std::string coplay_child_line(const CoplayChildEnv& env) {
    auto session = coplay_read_session(env.dll_path);
    if (!session) return coplay_err_line(session.error());
    CoplayChildResult result;
    result.entries = collect_coplay_entries(*session, env.self_account, env.recent_secs, env.map_started);
    result.friends = collect_ingame_friends(*session);
    session->end();
    return coplay_ok_line(result);
}

void coplay_child_main() {
    auto env = read_coplay_child_env();
    if (!env) return;
    std::string line = coplay_child_line(*env);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace qivo::scout
