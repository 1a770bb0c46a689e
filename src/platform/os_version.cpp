#include "platform/os_version.hpp"

#include <sys/utsname.h>

#include <limits>

#include "platform/registry.hpp"

namespace qivo::platform {

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string describe_windows_version(const std::optional<std::string>& current_build,
                                     const std::optional<std::string>& display_version) {
    auto build = current_build ? parse_build_number(*current_build) : std::nullopt;
    std::string out = !build ? "Windows" : *build >= 22000 ? "Windows 11" : "Windows 10";
    if (display_version) out += " " + *display_version;
    if (build) out += " (build " + std::to_string(*build) + ")";
    return out;
}

std::string describe_linux_version(const std::optional<std::string>& product_name,
                                   const std::optional<std::string>& kernel_release) {
    std::string out = product_name && !product_name->empty() ? *product_name : "Linux";
    if (kernel_release && !kernel_release->empty()) out += ", kernel " + *kernel_release;
    return out;
}

std::string describe_os_version(const Registry& registry) {
#ifdef _WIN32
    return describe_windows_version(registry.get_string(Hive::LocalMachine, kWindowsVersionKey, "CurrentBuild"),
                                    registry.get_string(Hive::LocalMachine, kWindowsVersionKey, "DisplayVersion"));
#else
    std::optional<std::string> kernel;
    struct utsname info {};
    if (uname(&info) == 0) kernel = info.release;
    return describe_linux_version(registry.get_string(Hive::LocalMachine, kWindowsVersionKey, "ProductName"), kernel);
#endif
}

}  // namespace qivo::platform
