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
//   init_message <text>      the message a failing SteamAPI_InitFlat leaves
//                            (default "scripted failure")
// The friends and matchmaking side (SteamIDs in decimal; a <time> is Unix
// seconds or "now", "now+N", "now-N" for the second SteamAPI_InitFlat
// returns in, which it keeps at least half a second away from the next one):
//   coplay <id> <app> <time> one row of the co-play list, in order
//   coplay_count <n>         the co-play count reported instead of the rows'
//   friend <id> [<game id> <server ip> <port> <lobby>]
//                            one friend, in a game when the four numbers are
//                            given (the ip may be written 0x...)
//   lobby <id> <member>...   a lobby and its members
//   name <id> [<text>]       a player's persona name (rest of the line, may
//                            be empty); players without one have a null name
//   self_name <text>         the user's own persona name
//   friends_accessor <version> null
//                            that SteamAPI_SteamFriends_<version> gives null
//   matchmaking null         every matchmaking accessor gives null
//
// QIVO_FAKE_STEAM_RECORD names a file that gets one line per event:
//   load <pid> | appid <SteamAppId>|<SteamGameId> | init |
//   create_interface <version> | generic_interface <version> | md_init |
//   send <type> <hex body> | friends_accessor <version> |
//   request_user_information <id> | run_callbacks | lobby_members <id> |
//   shutdown | coplay_started <QIVO_COPLAY_STARTED> (at init, when set)
//
// Build variants leave exports out: QIVO_FAKE_STEAM_OMIT_<export name>, and
// QIVO_FAKE_STEAM_OMIT_FRIENDS_ACCESSORS leaves out all four friends
// accessors.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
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

struct CoplayRow {
    std::uint64_t id = 0;
    std::uint32_t app = 0;
    std::string time;  // resolved against the base second when asked for
};

struct Friend {
    std::uint64_t id = 0;
    bool in_game = false;
    std::uint64_t game_id = 0;
    std::uint32_t server_ip = 0;
    std::uint16_t server_port = 0;
    std::uint64_t lobby = 0;
};

struct Script {
    int init_result = 0;
    bool init_hang = false;
    std::string init_message = "scripted failure";
    std::vector<CoplayRow> coplay;
    std::optional<int> coplay_count;
    std::vector<Friend> friends;
    std::map<std::uint64_t, std::vector<std::uint64_t>> lobbies;
    std::map<std::uint64_t, std::string> names;
    std::optional<std::string> self_name;
    std::set<std::string> null_friends_accessors;
    bool matchmaking_null = false;
    std::set<std::string> null_clients;
    bool gc_null = false;
    bool gc_null_vtable = false;
    bool deliver_callback = false;
    std::vector<Reply> replies;
};

std::uint64_t number(const std::string& word) { return std::stoull(word, nullptr, 0); }

// The rest of a line after the words read so far, without its first blank.
std::string rest_of(std::istringstream& words) {
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    return rest;
}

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
        } else if (word == "init_message") {
            s.init_message = rest_of(words);
        } else if (word == "coplay") {
            std::string id, app;
            CoplayRow row;
            words >> id >> app >> row.time;
            row.id = number(id);
            row.app = static_cast<std::uint32_t>(number(app));
            s.coplay.push_back(row);
        } else if (word == "coplay_count") {
            int n = 0;
            words >> n;
            s.coplay_count = n;
        } else if (word == "friend") {
            std::string id, game, ip, port, lobby;
            words >> id >> game >> ip >> port >> lobby;
            Friend f;
            f.id = number(id);
            if (!lobby.empty()) {
                f.in_game = true;
                f.game_id = number(game);
                f.server_ip = static_cast<std::uint32_t>(number(ip));
                f.server_port = static_cast<std::uint16_t>(number(port));
                f.lobby = number(lobby);
            }
            s.friends.push_back(f);
        } else if (word == "lobby") {
            std::string id, member;
            words >> id;
            auto& members = s.lobbies[number(id)];
            while (words >> member) members.push_back(number(member));
        } else if (word == "name") {
            std::string id;
            words >> id;
            s.names[number(id)] = rest_of(words);
        } else if (word == "self_name") {
            s.self_name = rest_of(words);
        } else if (word == "friends_accessor") {
            std::string version, answer;
            words >> version >> answer;
            if (answer == "null") s.null_friends_accessors.insert(version);
        } else if (word == "matchmaking") {
            std::string answer;
            words >> answer;
            s.matchmaking_null = answer == "null";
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
    std::int64_t base_second = 0;  // set by SteamAPI_InitFlat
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
[[maybe_unused]] int friends_object = 0;
[[maybe_unused]] int matchmaking_object = 0;

// Waits, when needed, until the current second has at least half a second
// left, and keeps that second as "now" for the scripted times.
[[maybe_unused]] void settle_base_second() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto into = now.time_since_epoch() % seconds(1);
    if (into >= milliseconds(500)) {
        std::this_thread::sleep_for(seconds(1) - into + milliseconds(1));
        now = system_clock::now();
    }
    state().base_second = duration_cast<seconds>(now.time_since_epoch()).count();
}

[[maybe_unused]] std::int64_t scripted_time(const std::string& text) {
    if (!text.starts_with("now")) return std::stoll(text);
    const std::int64_t base = state().base_second;
    return text.size() == 3 ? base : base + std::stoll(text.substr(3));
}

[[maybe_unused]] const CoplayRow* coplay_row(std::uint64_t id) {
    for (const auto& row : state().script.coplay)
        if (row.id == id) return &row;
    return nullptr;
}

[[maybe_unused]] const Friend* friend_of(std::uint64_t id) {
    for (const auto& f : state().script.friends)
        if (f.id == id) return &f;
    return nullptr;
}

[[maybe_unused]] void* friends_accessor(const char* version) {
    record(std::string("friends_accessor ") + version);
    if (state().script.null_friends_accessors.count(version)) return nullptr;
    return &friends_object;
}

void* matchmaking_accessor() { return state().script.matchmaking_null ? nullptr : &matchmaking_object; }

template <class T>
[[maybe_unused]] void put_le(unsigned char* out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

extern "C" {

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_InitFlat
int SteamAPI_InitFlat(char* error_message) {
    const char* app = std::getenv("SteamAppId");
    const char* game = std::getenv("SteamGameId");
    record(std::string("appid ") + (app ? app : "") + "|" + (game ? game : ""));
    if (const char* started = std::getenv("QIVO_COPLAY_STARTED")) record(std::string("coplay_started ") + started);
    record("init");
    if (state().script.init_hang)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (state().script.init_result != 0) {
        const std::string& text = state().script.init_message;
        std::memcpy(error_message, text.data(), std::min<std::size_t>(text.size(), steam::kInitErrorBytes - 1));
        return state().script.init_result;
    }
    if (!state().script.coplay.empty()) settle_base_second();
    return 0;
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

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_RunCallbacks
void SteamAPI_RunCallbacks() { record("run_callbacks"); }
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_FRIENDS_ACCESSORS
void* SteamAPI_SteamFriends_v016() { return friends_accessor("v016"); }
void* SteamAPI_SteamFriends_v017() { return friends_accessor("v017"); }
void* SteamAPI_SteamFriends_v018() { return friends_accessor("v018"); }
void* SteamAPI_SteamFriends_v019() { return friends_accessor("v019"); }
#endif

void* SteamAPI_SteamMatchmaking_v008() { return matchmaking_accessor(); }
void* SteamAPI_SteamMatchmaking_v009() { return matchmaking_accessor(); }
void* SteamAPI_SteamMatchmaking_v010() { return matchmaking_accessor(); }

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_GetCoplayFriendCount
int SteamAPI_ISteamFriends_GetCoplayFriendCount(void*) {
    const auto& s = state().script;
    return s.coplay_count.value_or(static_cast<int>(s.coplay.size()));
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_GetCoplayFriend
std::uint64_t SteamAPI_ISteamFriends_GetCoplayFriend(void*, int index) {
    const auto& rows = state().script.coplay;
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return 0;
    return rows[static_cast<std::size_t>(index)].id;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_GetFriendCoplayGame
std::uint32_t SteamAPI_ISteamFriends_GetFriendCoplayGame(void*, std::uint64_t id) {
    const CoplayRow* row = coplay_row(id);
    return row ? row->app : 0;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_GetFriendCoplayTime
int SteamAPI_ISteamFriends_GetFriendCoplayTime(void*, std::uint64_t id) {
    const CoplayRow* row = coplay_row(id);
    return row ? static_cast<int>(scripted_time(row->time)) : 0;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_GetFriendPersonaName
const char* SteamAPI_ISteamFriends_GetFriendPersonaName(void*, std::uint64_t id) {
    const auto& names = state().script.names;
    auto it = names.find(id);
    return it == names.end() ? nullptr : it->second.c_str();
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_RequestUserInformation
bool SteamAPI_ISteamFriends_RequestUserInformation(void*, std::uint64_t id, bool name_only) {
    record("request_user_information " + std::to_string(id) + (name_only ? "" : " full"));
    return true;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_GetPersonaName
const char* SteamAPI_ISteamFriends_GetPersonaName(void*) {
    const auto& name = state().script.self_name;
    return name ? name->c_str() : nullptr;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_GetFriendCount
int SteamAPI_ISteamFriends_GetFriendCount(void*, int flags) {
    return flags == steam::kFriendFlagImmediate ? static_cast<int>(state().script.friends.size()) : 0;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_GetFriendByIndex
std::uint64_t SteamAPI_ISteamFriends_GetFriendByIndex(void*, int index, int flags) {
    const auto& friends = state().script.friends;
    if (flags != steam::kFriendFlagImmediate || index < 0 || static_cast<std::size_t>(index) >= friends.size())
        return 0;
    return friends[static_cast<std::size_t>(index)].id;
}
#endif

#ifndef QIVO_FAKE_STEAM_OMIT_SteamAPI_ISteamFriends_GetFriendGamePlayed
bool SteamAPI_ISteamFriends_GetFriendGamePlayed(void*, std::uint64_t id, void* info) {
    const Friend* f = friend_of(id);
    if (!f || !f->in_game) return false;
    auto* out = static_cast<unsigned char*>(info);
    put_le(out, f->game_id);
    put_le(out + 8, f->server_ip);
    put_le(out + 12, f->server_port);
    put_le(out + 14, std::uint16_t{0});
    put_le(out + 16, f->lobby);
    return true;
}
#endif

int SteamAPI_ISteamMatchmaking_GetNumLobbyMembers(void*, std::uint64_t lobby) {
    record("lobby_members " + std::to_string(lobby));
    const auto& lobbies = state().script.lobbies;
    auto it = lobbies.find(lobby);
    return it == lobbies.end() ? 0 : static_cast<int>(it->second.size());
}

std::uint64_t SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex(void*, std::uint64_t lobby, int index) {
    const auto& lobbies = state().script.lobbies;
    auto it = lobbies.find(lobby);
    if (it == lobbies.end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size()) return 0;
    return it->second[static_cast<std::size_t>(index)];
}

}  // extern "C"
