// A stand-in for the Steam client library (built as steam_api64.dll) that the
// child roles load in tests. It answers as a script file says and records
// what it is asked and sent, so a test can check both.
//
// QIVO_FAKE_STEAM_SCRIPT names the script: one instruction per line, words
// separated by blanks; unknown instructions are ignored, so other parts of
// the library can add their own.
//   init <number>            SteamAPI_InitFlat's result (default 0)
//   init hang                SteamAPI_InitFlat never returns
//   client <version> null    SteamInternal_CreateInterface answers null for it
//   gc null                  the Game Coordinator interface is null
//   gc null-vtable           ... an object whose method table is null
//   reply <sent> <type> <hex body>
//                            every message of type <sent> the program sends
//                            queues a message of <type> with that body
//   deliver callback         queued messages are announced through the
//                            manual dispatch (callback 1701) rather than
//                            only through polling
//
// QIVO_FAKE_STEAM_RECORD names a file that gets one line per event:
//   load <pid> | init | create_interface <version> |
//   generic_interface <version> | md_init | send <type> <hex body> | shutdown
//
// Build variants leave exports out: QIVO_FAKE_STEAM_OMIT_<export name>.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/hex_text.hpp"
#include "platform/steam_client_api.hpp"

namespace {

namespace steam = qivo::platform::steam;

struct Reply {
    std::uint32_t sent;
    std::uint32_t type;
    std::string body;
};

struct Script {
    int init_result = 0;
    bool init_hang = false;
    std::set<std::string> null_clients;
    bool gc_null = false;
    bool gc_null_vtable = false;
    bool deliver_callback = false;
    std::vector<Reply> replies;
};

Script load_script() {
    Script s;
    const char* path = std::getenv("QIVO_FAKE_STEAM_SCRIPT");
    if (!path) return s;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "init") {
            std::string value;
            words >> value;
            if (value == "hang")
                s.init_hang = true;
            else
                s.init_result = std::atoi(value.c_str());
        } else if (word == "client") {
            std::string version, answer;
            words >> version >> answer;
            if (answer == "null") s.null_clients.insert(version);
        } else if (word == "gc") {
            std::string answer;
            words >> answer;
            s.gc_null = answer == "null";
            s.gc_null_vtable = answer == "null-vtable";
        } else if (word == "reply") {
            Reply r{};
            std::string hex;
            words >> r.sent >> r.type >> hex;
            r.body = qivo::fakes::bytes_of_hex(hex);
            s.replies.push_back(std::move(r));
        } else if (word == "deliver") {
            std::string how;
            words >> how;
            s.deliver_callback = how == "callback";
        }
    }
    return s;
}

void record(const std::string& line) {
    const char* path = std::getenv("QIVO_FAKE_STEAM_RECORD");
    if (!path) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

struct State {
    std::mutex mu;
    Script script = load_script();
    std::deque<std::pair<std::uint32_t, std::string>> queue;
    std::size_t unannounced = 0;
    std::deque<std::uint32_t> callbacks;  // announced sizes
    std::uint32_t current_callback_size = 0;
};

State& state() {
    static State s;
    return s;
}

struct Loaded {
    Loaded() { record("load " + std::to_string(::getpid())); }
} loaded;

int gc_send(void*, std::uint32_t type, const void* data, std::uint32_t size) {
    std::string bytes(static_cast<const char*>(data), size);
    std::uint32_t plain = type & 0x7FFFFFFFu;
    record("send " + std::to_string(plain) + " " + qivo::fakes::hex(bytes.size() >= 8 ? bytes.substr(8) : bytes));
    auto& s = state();
    std::lock_guard lock(s.mu);
    for (const auto& r : s.script.replies)
        if (r.sent == plain) {
            s.queue.emplace_back(r.type, r.body);
            ++s.unannounced;
        }
    return 0;
}

bool gc_available(void*, std::uint32_t* size) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (s.queue.empty()) return false;
    *size = static_cast<std::uint32_t>(8 + s.queue.front().second.size());
    return true;
}

int gc_retrieve(void*, std::uint32_t* type, void* buffer, std::uint32_t buffer_size, std::uint32_t* message_size) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (s.queue.empty()) return 3;
    const auto& [t, body] = s.queue.front();
    const auto full = static_cast<std::uint32_t>(8 + body.size());
    *message_size = full;
    if (buffer_size < full) return 2;
    const std::uint32_t header[2] = {t | 0x80000000u, 0};
    std::memcpy(buffer, header, 8);
    std::memcpy(static_cast<char*>(buffer) + 8, body.data(), body.size());
    *type = t | 0x80000000u;
    s.queue.pop_front();
    if (s.unannounced > s.queue.size()) s.unannounced = s.queue.size();
    return 0;
}

void* gc_vtable[] = {reinterpret_cast<void*>(&gc_send), reinterpret_cast<void*>(&gc_available),
                     reinterpret_cast<void*>(&gc_retrieve)};
struct GcObject {
    void** vtable;
};
// Unused in the builds that leave out the exports handing them out.
[[maybe_unused]] GcObject gc_object{gc_vtable};
[[maybe_unused]] GcObject gc_object_without_vtable{nullptr};
[[maybe_unused]] int client_object = 0;

}  // namespace

extern "C" {

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_InitFlat
int SteamAPI_InitFlat(char* error_message) {
    record("init");
    if (state().script.init_hang)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (state().script.init_result != 0) std::strcpy(error_message, "scripted failure");
    return state().script.init_result;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_Shutdown
void SteamAPI_Shutdown() { record("shutdown"); }
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_GetHSteamUser
steam::HSteamUser SteamAPI_GetHSteamUser() { return 1; }
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_GetHSteamPipe
steam::HSteamPipe SteamAPI_GetHSteamPipe() { return 7; }
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamInternal_CreateInterface
void* SteamInternal_CreateInterface(const char* version) {
    record(std::string("create_interface ") + version);
    if (state().script.null_clients.count(version)) return nullptr;
    return &client_object;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamClient_GetISteamGenericInterface
void* SteamAPI_ISteamClient_GetISteamGenericInterface(void*, steam::HSteamUser, steam::HSteamPipe, const char* version) {
    record(std::string("generic_interface ") + version);
    if (state().script.gc_null) return nullptr;
    if (state().script.gc_null_vtable) return &gc_object_without_vtable;
    return &gc_object;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ManualDispatch_Init
void SteamAPI_ManualDispatch_Init() { record("md_init"); }
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ManualDispatch_RunFrame
void SteamAPI_ManualDispatch_RunFrame(steam::HSteamPipe) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (!s.script.deliver_callback) return;
    // Announce each queued message not yet announced.
    std::size_t first = s.queue.size() - s.unannounced;
    for (std::size_t i = first; i < s.queue.size(); ++i)
        s.callbacks.push_back(static_cast<std::uint32_t>(8 + s.queue[i].second.size()));
    s.unannounced = 0;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ManualDispatch_GetNextCallback
bool SteamAPI_ManualDispatch_GetNextCallback(steam::HSteamPipe, steam::CallbackMsg* message) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (s.callbacks.empty()) return false;
    s.current_callback_size = s.callbacks.front();
    message->user = 1;
    message->callback_id = steam::kGcMessageAvailableCallback;
    message->param = reinterpret_cast<std::uint8_t*>(&s.current_callback_size);
    message->param_size = sizeof s.current_callback_size;
    return true;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ManualDispatch_FreeLastCallback
void SteamAPI_ManualDispatch_FreeLastCallback(steam::HSteamPipe) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (!s.callbacks.empty()) s.callbacks.pop_front();
}
#endif

}  // extern "C"
