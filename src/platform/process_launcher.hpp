#pragma once
// Starting another program: an executable and its arguments, each handed over
// whole (no shell, no splitting, no quoting), detached from this program.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qivo::platform {

// Starts `program` with `args` (not counting the program itself) and does
// not wait for it. The new process runs in a session of its own, with its
// standard streams on the null device and none of this program's other files
// open; it is reaped in the background when it ends. The operating system's
// text ("<message> (os error N)") when it cannot be started.
Status start_detached_process(const std::filesystem::path& program, const std::vector<std::string>& args);

// The first executable file named `name` in the folders of a PATH-style
// list (`path_list`, folders separated by ':'). Only absolute folders are
// searched: an empty or relative entry would mean the working folder.
std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path_list);

}  // namespace qivo::platform
