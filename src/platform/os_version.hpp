#pragma once
// A one-line description of the operating system for the usage report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qivo::platform {

class Registry;

// The key of the OS build values under the local machine.
inline constexpr std::string_view kWindowsVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// An unsigned 32-bit decimal with at most one leading "+"; nothing for empty
// text, a sign alone, any other character or overflow.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

// The Windows form: "Windows 11" from build 22000 on, "Windows 10" below,
// "Windows" when the build is absent or unparsable; then " <display version>"
// when there is one, then " (build N)" when the build parsed.
std::string describe_windows_version(const std::optional<std::string>& current_build,
                                     const std::optional<std::string>& display_version);

// The Linux form: the release file's name (else "Linux"), then
// ", kernel <release>" when the kernel's release is known.
std::string describe_linux_version(const std::optional<std::string>& product_name,
                                   const std::optional<std::string>& kernel_release);

// The description of the system this process runs on, read through the
// registry layer (and the kernel's own release text on Linux).
std::string describe_os_version(const Registry& registry);

}  // namespace qivo::platform
