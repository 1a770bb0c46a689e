#pragma once
// The flat C functions of the Steam client library (steam_api64.dll) that the
// program's child roles call, as pointer types for looking them up by name,
// and the record the manual callback dispatch fills in. Only the child roles
// load the library; the main process never does.
#include <cstdint>

namespace qivo::platform::steam {

using HSteamUser = std::int32_t;
using HSteamPipe = std::int32_t;

// The manual dispatch's callback record.
struct CallbackMsg {
    HSteamUser user;
    int callback_id;
    std::uint8_t* param;
    int param_size;
};

inline constexpr int kInitErrorBytes = 1024;
// The callback that tells a Game Coordinator message is waiting; its
// parameter begins with the message's size (unsigned 32-bit).
inline constexpr int kGcMessageAvailableCallback = 1701;

using InitFlatFn = int (*)(char* error_message);  // 0 = success
using ShutdownFn = void (*)();
using GetHSteamUserFn = HSteamUser (*)();
using GetHSteamPipeFn = HSteamPipe (*)();
using CreateInterfaceFn = void* (*)(const char* version);
using GetGenericInterfaceFn = void* (*)(void* client, HSteamUser user, HSteamPipe pipe, const char* version);
using ManualDispatchInitFn = void (*)();
using ManualDispatchRunFrameFn = void (*)(HSteamPipe pipe);
using ManualDispatchGetNextCallbackFn = bool (*)(HSteamPipe pipe, CallbackMsg* message);
using ManualDispatchFreeLastCallbackFn = void (*)(HSteamPipe pipe);

// The friends and matchmaking calls of the co-play child. The interface
// accessors hand out the interface object (or null); every call takes it
// first.
using RunCallbacksFn = void (*)();
using InterfaceAccessorFn = void* (*)();
using GetCoplayFriendCountFn = int (*)(void* friends);
using GetCoplayFriendFn = std::uint64_t (*)(void* friends, int index);
using GetFriendCoplayGameFn = std::uint32_t (*)(void* friends, std::uint64_t steam_id);
using GetFriendCoplayTimeFn = int (*)(void* friends, std::uint64_t steam_id);
using GetFriendPersonaNameFn = const char* (*)(void* friends, std::uint64_t steam_id);
using RequestUserInformationFn = bool (*)(void* friends, std::uint64_t steam_id, bool name_only);
using GetPersonaNameFn = const char* (*)(void* friends);
using GetFriendCountFn = int (*)(void* friends, int flags);
using GetFriendByIndexFn = std::uint64_t (*)(void* friends, int index, int flags);
// Fills the 24-byte friend game-info record; true when the friend is in a game.
using GetFriendGamePlayedFn = bool (*)(void* friends, std::uint64_t steam_id, void* game_info);
using GetNumLobbyMembersFn = int (*)(void* matchmaking, std::uint64_t lobby);
using GetLobbyMemberByIndexFn = std::uint64_t (*)(void* matchmaking, std::uint64_t lobby, int index);

// Immediate friends, for the friend-list calls.
inline constexpr int kFriendFlagImmediate = 4;

}  // namespace qivo::platform::steam
