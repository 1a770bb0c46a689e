#pragma once
// The game's video settings of the current Steam user (cs2_video.txt): whether
// they select exclusive fullscreen, and switching them to Fullscreen Windowed
// (no exclusive fullscreen, no window border) from the game's next launch.
// The switch keeps a backup of the file as it was, and replaces the file by
// renaming the new text over it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/registry.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

inline constexpr std::string_view kVideoFullscreenKey = "setting.fullscreen";
inline constexpr std::string_view kVideoNoBorderKey = "setting.nowindowborder";
inline constexpr std::string_view kVideoBackupSuffix = ".qivo-bak";  // cs2_video.txt.qivo-bak
inline constexpr std::string_view kVideoTempSuffix = ".qivo-tmp";    // cs2_video.txt.qivo-tmp

inline constexpr std::string_view kAlreadyWindowedText = "CS2 is already set to Fullscreen Windowed.";
inline constexpr std::string_view kSwitchedText = "Done \u2014 CS2 will use Fullscreen Windowed from its next launch.";
inline constexpr std::string_view kNoVideoCfgText = "No cs2_video.txt found \u2014 has CS2 ever run on this machine?";

// The cs2_video.txt to use under the Steam folder `steam_dir`: the most
// recent account's, else the most recently written one of any account.
std::optional<std::filesystem::path> find_cs2_video_cfg_under(const std::filesystem::path& steam_dir);
std::optional<std::filesystem::path> find_cs2_video_cfg(const platform::Registry& registry);

// Exclusive fullscreen (true), not (false), or undetermined (nothing: no
// file, an unreadable one, or no setting.fullscreen entry).
std::optional<bool> exclusive_fullscreen_in(const std::filesystem::path& video_cfg);
std::optional<bool> cs2_exclusive_fullscreen(const platform::Registry& registry);

// The text with the quoted value of the first line that sets `key` (and has
// a quoted value) replaced by `value`; every other byte stays. An error
// naming the key when no line was changed.
Result<std::string> set_video_setting(std::string_view text, std::string_view key, std::string_view value);

// Switches the file to Fullscreen Windowed; the success message or the
// error text.
Result<std::string> apply_fullscreen_windowed_to(const std::filesystem::path& video_cfg);
Result<std::string> apply_fullscreen_windowed(const platform::Registry& registry);

// The same through the registry the application holds (none registered:
// no file found).
std::optional<bool> cs2_exclusive_fullscreen(app::App& app);
Result<std::string> apply_fullscreen_windowed(app::App& app);

}  // namespace qivo::game
