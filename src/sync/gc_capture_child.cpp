/*
 * Runs one timed conversation with the Game Coordinator inside a child process and prints what it
 * learned. run_gc_capture_child reads the environment, calls gc_capture_session and writes the
 * outcome, then the pins, as marked lines. The session loads the Steam library, resolves its
 * exports, initialises it and hands the coordinator object to a CaptureLoop, which it feeds from
 * callbacks and from polling until it has what it wants, time is up or the game starts. The rank
 * travels back as the return value, the pins through the pending slot.
 */
#include "sync/gc_capture_child.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/clock.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "game/process.hpp"
#include "game/steam_locate.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/steam_client_api.hpp"
#include "platform/system_registry.hpp"
#include "sync/pins.hpp"

namespace qivo::sync {

namespace steam = platform::steam;
using namespace std::chrono_literals;

std::uint64_t parse_capture_secs(std::optional<std::string_view> value) {
    if (!value) return 22;
    return parse_integer_trimmed<std::uint64_t>(*value).value_or(22);
}

namespace {

// Shortest decimal that reads back to the same float, no exponent, no ".0".
std::string float_text(float v) {
    if (v == 0) return "0";
    // Precision grows until strtof gives the same float back: 12.5 stops at one decimal, 0.25 at
    // two, and 3 prints as 3.0 and loses its zero and point below. The longest float, 39 digits
    // before the point, still fits the buffer.
    for (int precision = 1; precision <= 12; ++precision) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", precision, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) {
            std::string s(buf);
            while (!s.empty() && s.back() == '0') s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
            if (s == "-0") s = "0";
            return s;
        }
    }
    char buf[64];
    // Reached by values twelve decimals cannot reproduce, such as 1e-20, and by NaN, which equals
    // nothing; nine significant digits are enough to restore any finite float.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

void capture_diag(std::string_view text) { diag_line("[gc-capture] " + std::string(text)); }

// The exports the capture calls, in the order they are looked up.
struct SteamExports {
    steam::InitFlatFn init = nullptr;
    steam::ShutdownFn shutdown = nullptr;  // optional
    steam::GetHSteamUserFn user = nullptr;
    steam::GetHSteamPipeFn pipe = nullptr;
    steam::CreateInterfaceFn create_interface = nullptr;
    steam::GetGenericInterfaceFn generic_interface = nullptr;
    steam::ManualDispatchInitFn md_init = nullptr;
    steam::ManualDispatchRunFrameFn md_run_frame = nullptr;
    steam::ManualDispatchGetNextCallbackFn md_next = nullptr;
    steam::ManualDispatchFreeLastCallbackFn md_free = nullptr;
};

// Looks the exports up; the text of the first required one missing.
std::optional<std::string> resolve_exports(const platform::DynamicLibrary& lib, SteamExports& x) {
    // The slot's own type picks the function type of the lookup, so each export is cast to what
    // its field expects.
    auto need = [&](auto& slot, const char* name, const char* missing) -> std::optional<std::string> {
        slot = lib.function<std::remove_reference_t<decltype(slot)>>(name);
        if (!slot) return std::string(missing);
        return std::nullopt;
    };
    if (auto e = need(x.init, "SteamAPI_InitFlat", "SteamAPI_InitFlat missing")) return e;
    x.shutdown = lib.function<steam::ShutdownFn>("SteamAPI_Shutdown");
    if (auto e = need(x.user, "SteamAPI_GetHSteamUser", "GetHSteamUser missing")) return e;
    if (auto e = need(x.pipe, "SteamAPI_GetHSteamPipe", "GetHSteamPipe missing")) return e;
    if (auto e = need(x.create_interface, "SteamInternal_CreateInterface", "CreateInterface missing")) return e;
    if (auto e = need(x.generic_interface, "SteamAPI_ISteamClient_GetISteamGenericInterface",
                      "GetISteamGenericInterface missing"))
        return e;
    if (auto e = need(x.md_init, "SteamAPI_ManualDispatch_Init", "ManualDispatch_Init missing")) return e;
    if (auto e = need(x.md_run_frame, "SteamAPI_ManualDispatch_RunFrame", "ManualDispatch_RunFrame missing")) return e;
    if (auto e = need(x.md_next, "SteamAPI_ManualDispatch_GetNextCallback", "ManualDispatch_GetNextCallback missing"))
        return e;
    if (auto e = need(x.md_free, "SteamAPI_ManualDispatch_FreeLastCallback", "ManualDispatch_FreeLastCallback missing"))
        return e;
    return std::nullopt;
}

// Shuts the Steam session down when the capture leaves after a successful
// initialisation, whatever way it leaves.
struct SteamSession {
    steam::ShutdownFn shutdown = nullptr;
    bool active = false;
    ~SteamSession() {
        if (active && shutdown) shutdown();
    }
};

constexpr const char* kClientVersions[] = {"SteamClient024", "SteamClient023", "SteamClient022", "SteamClient021",
                                           "SteamClient020", "SteamClient019", "SteamClient018", "SteamClient017"};

// The dispatch loop's state and message handling.
class CaptureLoop {
public:
    // Takes the three coordinator functions from slots 0, 1 and 2 of the object's vtable, so
    // neither gc nor its vtable pointer may be null; the session checks both first.
    CaptureLoop(void* gc, bool pins_wanted, std::uint32_t account_id, bool dump)
        : gc_(gc), pins_wanted_(pins_wanted), account_id_(account_id), dump_(dump) {
        void** vtable = *static_cast<void***>(gc);
        send_ = reinterpret_cast<GcSendMessageFn>(vtable[0]);
        available_ = reinterpret_cast<GcIsMessageAvailableFn>(vtable[1]);
        retrieve_ = reinterpret_cast<GcRetrieveMessageFn>(vtable[2]);
    }

    std::optional<CapturedRank> rank;
    // Set together with rank, so it can be read whenever rank holds a value.
    std::optional<Clock::Instant> rank_at;
    std::optional<stats::EquippedPins> pins;
    bool welcome = false;

    bool wants_more() const { return !rank || (pins_wanted_ && !pins); }

    void retrieve_and_handle(std::uint32_t size, const char* path) {
        if (auto message = gc_retrieve_message(gc_, retrieve_, size)) handle(*message, path);
    }

    // Drains what the polling path reports as waiting.
    void poll() {
        std::uint32_t size = 0;
        // Checked before each message, so polling stops taking messages once nothing more is
        // wanted; the callback path has no such check.
        while (wants_more() && available_(gc_, &size)) {
            auto message = gc_retrieve_message(gc_, retrieve_, size);
            // Leaving here keeps a message that is reported but cannot be retrieved from holding
            // the loop forever.
            if (!message) break;
            handle(*message, "(avail)");
        }
    }

    void send(std::uint32_t type, std::string_view body) { gc_send_message(send_, gc_, type, body); }

private:
    void handle(const GcRetrievedMessage& message, const char* path) {
        if (dump_)
            diag_line("[gc-dump] " + std::string(path) + " emsg " + std::to_string(message.type) + " (" +
                      std::to_string(message.bytes.size()) + " bytes)");
        // The first rank found is kept and later ones are ignored, so rank_at marks the start of
        // the wait for pins.
        if (!rank) {
            if (auto r = rank_from_gc_message(message.type, message.bytes)) {
                rank = *r;
                rank_at = Clock::system().now();
            }
        }
        if (!pins) pins = pins_from_gc_message(message.type, message.bytes, pins_wanted_, account_id_);
        if (message.type == kGcClientWelcome) welcome = true;
    }

    void* gc_;
    bool pins_wanted_;
    std::uint32_t account_id_;
    bool dump_;
    GcSendMessageFn send_;
    GcIsMessageAvailableFn available_;
    GcRetrieveMessageFn retrieve_;
};

}  // namespace

// Rank 15000 with a change of 12.5 gives the marker followed by RANK 15000 12.5. The last branch
// can only be an error, since the variant has three alternatives.
std::string capture_result_line(const CaptureOutcome& outcome) {
    std::string line(kGcMarker);
    if (std::holds_alternative<CaptureNone>(outcome)) {
        line += " NONE";
    } else if (auto* r = std::get_if<CapturedRank>(&outcome)) {
        line += " RANK " + std::to_string(r->rank_id) + " " + float_text(r->rank_change);
    } else {
        line += " ERR " + std::get<CaptureError>(outcome).message;
    }
    return line;
}

std::uint32_t gc_client_version(const platform::Registry& registry) {
    if (auto v = env_var("QIVO_GC_VERSION"))
        if (auto n = parse_integer_trimmed<std::uint32_t>(*v)) return *n;
    auto cfg = game::find_cs2_cfg_dir(registry);
    if (!cfg) return kDefaultGcClientVersion;
    auto text = read_file_bytes(cfg->parent_path() / "steam.inf");
    if (!text) return kDefaultGcClientVersion;
    std::string_view rest(*text);
    // A last line without a line feed is taken whole. The first ClientVersion line decides: if its
    // number does not parse, the default is returned and later lines are not read.
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        line = trim_ws(line);
        constexpr std::string_view kKey = "ClientVersion=";
        if (line.size() >= 14 && line.starts_with(kKey))
            return parse_integer_trimmed<std::uint32_t>(line.substr(kKey.size())).value_or(kDefaultGcClientVersion);
    }
    return kDefaultGcClientVersion;
}

std::uint32_t gc_client_version() { return gc_client_version(*platform::system_registry()); }

SteamActiveUser steam_active_user(const platform::Registry& registry) {
    auto id = registry.get_dword(platform::Hive::CurrentUser, "Software\\Valve\\Steam\\ActiveProcess", "ActiveUser");
    // A zero id counts as nobody signed in, which makes the session skip the profile request and
    // stop waiting for pins.
    if (!id || *id == 0) return {};
    return {true, *id};
}

SteamActiveUser steam_active_user() { return steam_active_user(*platform::system_registry()); }

// The order of steps matters: the app id has to be in the environment before the library
// initialises. A failed load, lookup or initialisation returns a CaptureError; a loop that ends
// without a rank returns CaptureNone, even when pins were stored.
CaptureOutcome gc_capture_session(const std::string& library_path, std::chrono::seconds capture_time) {
    ::setenv("SteamAppId", "730", 1);
    ::setenv("SteamGameId", "730", 1);

    std::filesystem::path path(library_path);
    std::error_code ec;
    if (path.has_parent_path()) {
        auto appid = path.parent_path() / "steam_appid.txt";
        if (std::filesystem::is_directory(path.parent_path(), ec) && !std::filesystem::exists(appid, ec)) {
            std::ofstream out(appid, std::ios::binary);
            out << "730";  // a failure here is of no consequence
        }
    }
    if (!metadata_readable(path)) return CaptureError{"steam_api64.dll not found at " + library_path};

    capture_diag("A: loading " + library_path);
    auto lib = platform::DynamicLibrary::open(path);
    if (!lib) return CaptureError{"load steam_api64.dll: " + lib.error()};
    capture_diag("A2: lib loaded");
    SteamExports x;
    if (auto missing = resolve_exports(*lib, x)) return CaptureError{*missing};
    capture_diag("B: symbols resolved");

    std::vector<char> error_buffer(steam::kInitErrorBytes, '\0');
    const int init = x.init(error_buffer.data());
    capture_diag("C: InitFlat returned res=" + std::to_string(init));
    if (init != 0)
        return CaptureError{"SteamAPI_InitFlat failed (result " + std::to_string(init) +
                            ") \u2014 is Steam running and logged in?"};
    // Declared after the library, so the session shuts down before the
    // library is freed.
    SteamSession session{x.shutdown, true};

    void* gc = nullptr;
    // Tried from newest to oldest. The search ends at the first client version accepted, even if
    // that client then yields no coordinator; gc stays null in that case and is reported below.
    for (const char* version : kClientVersions) {
        void* client = x.create_interface(version);
        if (!client) continue;
        gc = x.generic_interface(client, x.user(), x.pipe(), "SteamGameCoordinator001");
        break;
    }
    capture_diag(std::string("D: gc iface acquired (null=") + (gc ? "false" : "true") + ")");
    if (!gc) return CaptureError{"could not obtain ISteamGameCoordinator interface"};
    if (*static_cast<void**>(gc) == nullptr) return CaptureError{"GC object has a null vtable"};
    capture_diag("E: vtable resolved");

    // Switches Steam to manual dispatch, in which callbacks are not delivered to handlers but have
    // to be pulled from the pipe by the loop below.
    x.md_init();
    const steam::HSteamPipe pipe = x.pipe();
    capture_diag("F: md_init done, hpipe=" + std::to_string(pipe));

    const std::string hello = encode_client_hello(gc_client_version());
    // Pins are asked for whenever Steam reports a signed-in user (the
    // remote switch for them is never loaded in a child, so it is on).
    const SteamActiveUser user = steam_active_user();
    const std::string profile_request = user.found ? encode_players_profile_request(user.account_id) : std::string();
    const bool dump = env_var("QIVO_GC_DUMP").has_value();
    CaptureLoop loop(gc, user.found, user.account_id, dump);

    Clock& clock = Clock::system();
    const Clock::Instant start = clock.now();
    const Clock::Instant deadline = start + capture_time;
    const Clock::Instant first_hello = start + 1s;
    // Only a starting value; it is compared only after the first hello has overwritten it.
    Clock::Instant last_hello = start;
    bool hello_sent = false;
    std::uint32_t iteration = 0;
    capture_diag("G: entering dispatch loop");

    auto send_hellos = [&](bool with_profile) {
        loop.send(kGcClientHello, hello);
        loop.send(kGcMatchmakingHello, {});
        if (with_profile) loop.send(kGcPlayersProfileRequest, profile_request);
    };

    for (;;) {
        const Clock::Instant now = clock.now();
        if (now >= deadline) break;
        if (loop.rank) {
            if (loop.pins || !user.found) break;
            // Whole seconds are compared, so the wait for pins after a rank ends at three seconds:
            // 2.9 s counts as 2 and goes on.
            if (std::chrono::duration_cast<std::chrono::seconds>(now - *loop.rank_at).count() > 2) break;
        }
        ++iteration;
        capture_diag("  loop iter " + std::to_string(iteration));
        // Gives up as soon as the game runs. If it already runs at the start, the loop ends before
        // any hello is sent.
        if (game::is_process_running(game::kGameExe)) break;

        x.md_run_frame(pipe);
        steam::CallbackMsg message{};
        // Each callback pulled is freed before the next is asked for, whatever its kind. Its param
        // belongs to Steam until then, so the size is copied out and the message handled first.
        while (x.md_next(pipe, &message)) {
            if (message.callback_id == steam::kGcMessageAvailableCallback) {
                std::uint32_t size = 0;
                if (message.param && message.param_size >= 4) std::memcpy(&size, message.param, sizeof size);
                loop.retrieve_and_handle(size, "(md)");
            }
            x.md_free(pipe);
        }
        // Messages can also be found without a callback, so the queue is asked directly in every
        // round.
        loop.poll();

        const Clock::Instant after = clock.now();
        if (!hello_sent) {
            if (after >= first_hello) {
                send_hellos(user.found);
                last_hello = after;
                hello_sent = true;
            }
        } else if ((!loop.welcome || loop.wants_more()) &&
                   std::chrono::duration_cast<std::chrono::seconds>(after - last_hello).count() >= 2) {
            // Sent again every two seconds while no welcome has come or something is still wanted;
            // the profile request is left out once the pins are in.
            send_hellos(user.found && !loop.pins);
            last_hello = after;
        }
        std::this_thread::sleep_for(100ms);
    }

    // The return value has no room for pins, so they go to the pending slot, with or without a
    // rank; run_gc_capture_child takes them from there.
    if (loop.pins) store_captured_pins(*loop.pins);
    capture_diag(std::string("H: loop exited, captured=") + (loop.rank ? "true" : "false"));
    capture_diag("I: returning; session shuts down + DLL unloads on drop");
    if (loop.rank) return *loop.rank;
    return CaptureNone{};
}

void run_gc_capture_child() {
    auto dll = env_var("QIVO_GC_CAPTURE_DLL");
    if (!dll) return;
    auto secs_env = env_var("QIVO_GC_CAPTURE_SECS");
    std::uint64_t secs = parse_capture_secs(secs_env ? std::optional<std::string_view>(*secs_env) : std::nullopt);
    // The cap keeps a huge setting from turning negative in the signed cast.
    CaptureOutcome outcome = gc_capture_session(*dll, std::chrono::seconds(static_cast<std::int64_t>(
                                                          std::min<std::uint64_t>(secs, 1ull << 40))));
    std::string out = capture_result_line(outcome);
    out += '\n';
    if (auto pins = take_captured_pins()) {
        out += kGcPinsMarker;
        out += ' ';
        out += write_json_text(*pins);
        out += '\n';
    }
    // Written in one go after the session has ended, with the result line first. An error also
    // exits with 0: the outcome is told by the line, not by the exit code.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace qivo::sync
