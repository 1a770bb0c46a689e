/*
 * Reports whether the game can be started through Steam, and starts it with console logging
 * switched on. Both paths read the user's stored launch options, split them into arguments and
 * look for the logging switches; the launch appends the missing ones and passes the list to a
 * detached Steam process. The core functions take what they need from a LaunchEnvironment, and the
 * App overloads at the end build a new one for each call. A launch first opens the launch window
 * and then waits for other users of the Steam client, so that order matters.
 */
#include "game/cs2_launch.hpp"

#include "app/app.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "game/coplay_scan.hpp"
#include "game/gc_capture_gate.hpp"
#include "game/process.hpp"
#include "game/steam_locate.hpp"
#include "game/steam_users.hpp"
#include "platform/process_launcher.hpp"
#include "platform/registry.hpp"

namespace qivo::game {

namespace fs = std::filesystem;

namespace {

// Folds A to Z only, whatever the locale; other bytes, including those of UTF-8 sequences, pass
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_option(const std::vector<std::string>& args, std::string_view option) {
    for (const auto& a : args)
        if (is_console_option(a, option)) return true;
    return false;
}

// Quotes are not put back: {"a b", "c"} reads as "a b c".
std::string join_spaced(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out += ' ';
        out += args[i];
    }
    return out;
}

// A missing Steam folder and options that cannot be read both give an empty string, so neither
// stops a launch.
std::string launch_options_of(const std::optional<fs::path>& steam_dir) {
    if (!steam_dir) return {};
    return read_cs2_launch_options(*steam_dir).value_or("");
}

}  // namespace

// Quotes only toggle a state and do not end an argument: -x"a b"c becomes the single argument -xa
// bc. An empty pair of quotes adds nothing, because only non-empty text is pushed.
std::vector<std::string> split_launch_options(std::string_view options) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    std::size_t i = 0;
    while (i < options.size()) {
        if (options[i] == '"') {
            quoted = !quoted;
            ++i;
            continue;
        }
        // The length is in bytes and may exceed one, so the whole character is copied or skipped
        // at once.
        if (std::size_t ws = white_space_length_at(options, i)) {
            if (quoted) {
                current.append(options.substr(i, ws));
            } else if (!current.empty()) {
                args.push_back(std::move(current));
                // A moved-from string has unspecified content; clearing it gives the next argument
                // an empty start.
                current.clear();
            }
            i += ws;
            continue;
        }
        current += options[i];
        ++i;
    }
    if (!current.empty()) args.push_back(std::move(current));
    return args;
}

bool is_console_option(std::string_view arg, std::string_view option) {
    // Equal lengths are required before option[i] is read in step with arg[i]; this also keeps
    // "-condebug2" from matching "-condebug".
    if (arg.size() != option.size()) return false;
    for (std::size_t i = 0; i < arg.size(); ++i)
        if (ascii_lower(arg[i]) != ascii_lower(option[i])) return false;
    return true;
}

// Case is ignored when looking for a switch: {"-novid", "-CONDEBUG"} gains only "-conclearlog".
std::vector<std::string> with_console_logging(std::vector<std::string> args) {
    if (!has_option(args, kConDebug)) args.emplace_back(kConDebug);
    if (!has_option(args, kConClearLog)) args.emplace_back(kConClearLog);
    return args;
}

std::optional<fs::path> steam_executable(const fs::path& steam_dir, [[maybe_unused]] std::string_view search_path) {
    fs::path exe = join_under(steam_dir, {"steam.exe"});
    if (metadata_readable(exe)) return exe;
#ifndef _WIN32
    // Steam for Linux: its launcher in the Steam folder, else the one the
    // system installed.
    fs::path launcher = join_under(steam_dir, {"steam"});
    // A folder named "steam" can exist here too, and its metadata reads as well as a file's, so
    // folders are ruled out before the path is taken as a program.
    if (metadata_readable(launcher) && !fs::is_directory(launcher)) return launcher;
    if (auto found = platform::find_on_path("steam", search_path)) return found;
#endif
    return std::nullopt;
}

Cs2LaunchStatus cs2_launch_status(const LaunchEnvironment& env) {
    Cs2LaunchStatus status;
    status.launch_options = launch_options_of(env.steam_dir);
    const auto args = split_launch_options(status.launch_options);
    status.console_logging = has_option(args, kConDebug) && has_option(args, kConClearLog);
    // Steam counts as found only when its program is found, not just its folder. The left operand
    // also guards the dereference.
    status.steam_found = env.steam_dir && steam_executable(*env.steam_dir, env.search_path).has_value();
    status.running = env.game_running();
    return status;
}

Result<Cs2LaunchResult> launch_cs2(const LaunchEnvironment& env) {
    if (!env.steam_dir) return fail(std::string(kNoSteamText));
    const auto steam = steam_executable(*env.steam_dir, env.search_path);
    if (!steam) return fail(std::string(kNoSteamExeText));
    // A running game is a success with nothing applied, and returns before the launch window is
    // opened or any wait begins.
    if (env.game_running()) return Cs2LaunchResult{true, ""};

    // Tell the rank capture that the game is starting, and give a running
    // capture or co-play scan a moment to finish with the Steam client.
    cs2_launch_window().open_until(env.clock.now() + kLaunchWindowLength);
    (void)wait_gc_capture_idle(env.clock, kGcCaptureWait);
    // At most 50 pauses of 100 ms, about 5 s; after that the launch goes ahead even if the flag is
    // still set.
    for (int pauses = 0; pauses < kCoplayMaxPauses && coplay_scan_running().load(); ++pauses)
        env.clock.sleep_for(kCoplayPause, {});

    const auto args = with_console_logging(split_launch_options(launch_options_of(env.steam_dir)));
    std::vector<std::string> argv{"-applaunch", "730"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (auto started = platform::start_detached_process(*steam, argv); !started)
        return fail(std::string(kSteamStartFailedPrefix) + started.error());
    // Reports the game's arguments only, without the "-applaunch 730" that Steam itself receives.
    return Cs2LaunchResult{false, join_spaced(args)};
}

// The result refers to the app's clock rather than owning one, so it must not outlive that clock.
LaunchEnvironment launch_environment(app::App& app) {
    std::optional<fs::path> steam_dir;
    if (auto registry = app.states().get<platform::Registry>()) {
        // An empty SteamPath names no folder; taken as it stands it would
        // mean the working folder.
        if (auto dir = steam_install_dir(*registry); dir && !dir->empty()) steam_dir = fs::path(*dir);
    }
    return LaunchEnvironment{std::move(steam_dir), [] { return is_process_running(kGameExe); },
                             env_var("PATH").value_or(""), app.clock()};
}

Cs2LaunchStatus cs2_launch_status(app::App& app) { return cs2_launch_status(launch_environment(app)); }

Result<Cs2LaunchResult> launch_cs2(app::App& app) { return launch_cs2(launch_environment(app)); }

}  // namespace qivo::game
