#include "core/fs.hpp"

#include <sys/stat.h>

#include "core/text.hpp"

namespace qivo {

bool metadata_readable(const std::filesystem::path& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe.parent_path();
}

std::optional<std::filesystem::path> xdg_base_dir(const char* xdg_var, std::string_view home_relative) {
    if (auto xdg = env_var(xdg_var); xdg && std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg);
    if (auto home = env_var("HOME"); home && !home->empty()) return std::filesystem::path(*home) / home_relative;
    return std::nullopt;
}

}  // namespace qivo
