#pragma once
// Finding another program to start. Programs are started through
// platform/child_process (start_detached_process for one the user asked
// for, ChildProcess for one this program owns).
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/child_process.hpp"

namespace qivo::platform {

// The first executable file named `name` in the folders of a PATH-style
// list (`path_list`, folders separated by ':'). Only absolute folders are
// searched: an empty or relative entry would mean the working folder.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path_list);

}  // namespace qivo::platform
