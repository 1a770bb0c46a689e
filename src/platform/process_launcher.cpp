#include "platform/process_launcher.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace qivo::platform {

std::optional<std::filesystem::path> find_on_path(std::string_view name, std::string_view path_list) {
    while (true) {
        const std::size_t colon = path_list.find(':');
        const std::string_view folder = path_list.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / std::filesystem::path(name);
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path_list.remove_prefix(colon + 1);
    }
}

}  // namespace qivo::platform
