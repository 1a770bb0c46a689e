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

}  // namespace qivo::platform::steam
