#pragma once
// Starting the game through Steam ("-applaunch 730") with its console log
// switched on for that launch, and the status shown before it: whether Steam
// is there, whether the game runs, the launch options the user keeps in
// Steam and whether they already switch the console log on. Steam's stored
// launch options are never changed.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

inline constexpr std::string_view kConDebug = "-condebug";
inline constexpr std::string_view kConClearLog = "-conclearlog";

inline constexpr std::string_view kNoSteamText = "Couldn't find your Steam install.";
#ifdef _WIN32
inline constexpr std::string_view kNoSteamExeText = "Couldn't find steam.exe in your Steam folder.";
#else
// Steam for this platform starts from its "steam" launcher, not steam.exe.
inline constexpr std::string_view kNoSteamExeText =
    "Couldn't find Steam's launcher (steam) in your Steam folder or on the PATH: install Steam, or start it once.";
#endif
inline constexpr std::string_view kSteamStartFailedPrefix = "Couldn't start Steam: ";

inline constexpr auto kLaunchWindowLength = std::chrono::seconds{30};
inline constexpr auto kGcCaptureWait = std::chrono::seconds{3};
inline constexpr auto kCoplayPause = std::chrono::milliseconds{100};
inline constexpr int kCoplayMaxPauses = 50;

struct Cs2LaunchStatus {
    bool steam_found = false;
    bool running = false;
    std::string launch_options;
    bool console_logging = false;
    bool operator==(const Cs2LaunchStatus&) const = default;
};
constexpr auto json_record(const Cs2LaunchStatus*) {
    using R = Cs2LaunchStatus;
    return qivo::record("Cs2LaunchStatus", qivo::required("steamFound", &R::steam_found),
                        qivo::required("running", &R::running), qivo::required("launchOptions", &R::launch_options),
                        qivo::required("consoleLogging", &R::console_logging));
}

struct Cs2LaunchResult {
    bool already_running = false;
    std::string applied;
    bool operator==(const Cs2LaunchResult&) const = default;
};
constexpr auto json_record(const Cs2LaunchResult*) {
    using R = Cs2LaunchResult;
    return qivo::record("Cs2LaunchResult", qivo::required("alreadyRunning", &R::already_running),
                        qivo::required("applied", &R::applied));
}

// Launch options split into arguments: white space (Unicode White_Space)
// separates them outside double quotes; quotes group and are dropped; no
// escapes; an unclosed quote runs to the end.
std::vector<std::string> split_launch_options(std::string_view options);

// Whether `arg` is `option` as a whole, ignoring ASCII case.
bool is_console_option(std::string_view arg, std::string_view option);

// The arguments with "-condebug" and then "-conclearlog" appended where
// missing; the arguments given stay as they are, in their place.
std::vector<std::string> with_console_logging(std::vector<std::string> args);

// What the launch works with; the application's form comes from
// launch_environment.
struct LaunchEnvironment {
    std::optional<std::filesystem::path> steam_dir;  // nothing: no Steam install known
    std::function<bool()> game_running;
    // The PATH list searched for Steam's "steam" launcher where the Steam
    // folder has no steam.exe (not on Windows).
    std::string search_path;
    Clock& clock;
};

LaunchEnvironment launch_environment(app::App& app);

// The program that starts Steam: <Steam folder>/steam.exe; elsewhere than on
// Windows, where it is absent, <Steam folder>/steam or "steam" on the PATH.
std::optional<std::filesystem::path> steam_executable(const std::filesystem::path& steam_dir,
                                                      std::string_view search_path);

Cs2LaunchStatus cs2_launch_status(const LaunchEnvironment& env);
Result<Cs2LaunchResult> launch_cs2(const LaunchEnvironment& env);

Cs2LaunchStatus cs2_launch_status(app::App& app);
Result<Cs2LaunchResult> launch_cs2(app::App& app);

}  // namespace qivo::game
