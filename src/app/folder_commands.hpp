#pragma once
// Two commands that touch the user's files: `open_folder` opens a path with
// the system's default action, `match_card_save_png` stores a rendered match
// card in the "cards" folder of the application's data folder.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::app {

class App;
class Dispatcher;

inline constexpr std::string_view kCardsFolder = "cards";
inline constexpr std::string_view kDefaultCardName = "qivo-match.png";

// Hands `path`, unchanged, to the shell's opener: a folder opens in the file
// manager, a file with its associated program. No existence check; the
// opener's failure text is the failure.
Status open_folder(App& app, std::string_view path);

// The card's file name from the name the front end proposes: every character
// other than an ASCII letter or digit, "-", "_" or "." becomes one "_"; dots
// at both ends are removed; ".png" is appended unless the name already ends
// with it (in any letter case); an empty name becomes "qivo-match.png". The
// result is always a single plain file name.
std::string card_file_name(std::string_view proposed);

// Writes `bytes` unchanged to <data folder>/cards/<card_file_name(filename)>,
// creating the folder and replacing a file of the same name; answers the
// file's full path.
Result<std::string> match_card_save_png(App& app, std::span<const std::uint8_t> bytes, std::string_view filename);

void bind_folder_commands(Dispatcher& dispatcher);

}  // namespace qivo::app
