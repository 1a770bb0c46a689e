/*
 * Pins down the text that describes the operating system. The Windows form is checked as a table
 * of build and display strings, the Linux form first through a registry that reads a written
 * os-release file, then with one of its two parts absent.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/linux_registry.hpp"
#include "platform/os_version.hpp"
#include "support/temp_dir.hpp"

namespace qivo::platform {
namespace {

TEST(OsVersion, WindowsFormFromBuildAndDisplayVersion) {
    using O = std::optional<std::string>;
    // A build that does not read as a 32-bit number drops out with its brackets: "22a31" leaves
    // plain "Windows", and an empty build beside "23H2" leaves "Windows 23H2". A leading plus is
    // accepted and not shown, so "+19045" prints as 19045.
    struct Case {
        O build;
        O display;
        const char* want;
    } cases[] = {
        {"22631", "23H2", "Windows 11 23H2 (build 22631)"},
        {"22000", std::nullopt, "Windows 11 (build 22000)"},
        {"19045", "22H2", "Windows 10 22H2 (build 19045)"},
        {"+19045", std::nullopt, "Windows 10 (build 19045)"},
        {std::nullopt, "23H2", "Windows 23H2"},
        {"", "23H2", "Windows 23H2"},
        {"+", std::nullopt, "Windows"},
        {"22a31", std::nullopt, "Windows"},
        {"-22000", std::nullopt, "Windows"},
        {"4294967295", std::nullopt, "Windows 11 (build 4294967295)"},
        {"4294967296", std::nullopt, "Windows"},  // overflows 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_windows_version(c.build, c.display), c.want) << c.build.value_or("<none>");
}

TEST(OsVersion, LinuxFormNamesTheReleaseAndKernelNeverWindows) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "os-release") << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                                "VERSION_ID=\"12\"\n";
    LinuxRegistryOptions options;
    options.os_release = dir.path() / "os-release";
    LinuxRegistry registry(options);
    // The kernel part is not given in the options, so the check stops at the words before it.
    std::string text = describe_os_version(registry);
    EXPECT_TRUE(text.starts_with("Debian GNU/Linux 12 (bookworm), kernel ")) << text;
    EXPECT_EQ(text.find("Windows"), std::string::npos);

    EXPECT_EQ(describe_linux_version(std::nullopt, "6.1.0-18-amd64"), "Linux, kernel 6.1.0-18-amd64");
    EXPECT_EQ(describe_linux_version("Fedora Linux 40", std::nullopt), "Fedora Linux 40");
}

}  // namespace
}  // namespace qivo::platform
