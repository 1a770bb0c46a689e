#include "core/fs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/text.hpp"

namespace qivo {

bool metadata_readable(const std::filesystem::path& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

Result<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(os_error_text(ec));
    if (exe.empty()) return fail(os_error_text(ENOENT));
    return exe;
}

std::optional<std::filesystem::path> executable_dir() {
    auto exe = current_exe();
    if (!exe) return std::nullopt;
    return exe->parent_path();
}

std::optional<std::filesystem::path> xdg_base_dir(const char* xdg_var, std::string_view home_relative) {
    if (auto xdg = env_var(xdg_var); xdg && std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg);
    if (auto home = env_var("HOME"); home && !home->empty()) return std::filesystem::path(*home) / home_relative;
    return std::nullopt;
}

Result<std::filesystem::path> private_dir() {
    std::filesystem::path dir;
    auto runtime = env_var("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime && std::filesystem::path(*runtime).is_absolute() && std::filesystem::is_directory(*runtime, ec))
        dir = std::filesystem::path(*runtime) / "qivo";
    else {
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec || tmp.empty()) tmp = "/tmp";
        dir = tmp / ("qivo-" + std::to_string(::getuid()));
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create " + dir.string() + ": " + os_error_text(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail("cannot read " + dir.string() + ": " + os_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return fail("the private folder " + dir.string() + " is not this user's own");
    return dir;
}

}  // namespace qivo
