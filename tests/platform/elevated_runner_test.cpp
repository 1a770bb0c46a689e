// The elevated runner's portable builders: the firewall texts of each
// request, the PowerShell line that would elevate them, and how an outcome
// reads; and this platform's runner, which changes no firewall.
#include "platform/elevated_runner.hpp"

#include <gtest/gtest.h>

#include "platform/linux/linux_elevated_runner.hpp"

namespace qivo::platform {
namespace {

TEST(ElevatedRunner, RequestsBuildTheirFirewallTextsAndTheElevatingLine) {
    const std::string open = elevated_cmd_text(OpenLanRule{42775});
    EXPECT_EQ(open,
              "/c netsh advfirewall firewall delete rule name=Qivo-OBS-LAN >nul 2>&1 & netsh advfirewall firewall add "
              "rule name=Qivo-OBS-LAN dir=in action=allow protocol=TCP localport=42775 profile=private,domain");
    EXPECT_EQ(elevated_cmd_text(CloseLanRule{}), "/c netsh advfirewall firewall delete rule name=Qivo-OBS-LAN");

    const ElevatedCommandLine line = elevated_powershell_command(open);
    EXPECT_EQ(line.program, "powershell");
    EXPECT_EQ(line.arguments,
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                                        "$ErrorActionPreference='Stop'; $p = Start-Process -FilePath cmd.exe -Verb "
                                        "RunAs -Wait -PassThru -WindowStyle Hidden -ArgumentList '" +
                                            open + "'; exit $p.ExitCode"}));
}

TEST(ElevatedRunner, OutcomesReadAsSuccessOrTheTrimmedErrorOutput) {
    struct Case {
        const char* name;
        Result<ElevatedOutcome> run;
        std::optional<std::string> error;  // none: success
    };
    const Case cases[] = {
        {"not started", fail("No such file or directory (os error 2)"),
         "couldn't launch elevation: No such file or directory (os error 2)"},
        {"declined", ElevatedOutcome{1, "  denied\n"}, "denied"},
        {"failed without output", ElevatedOutcome{1, ""}, ""},
        {"invalid UTF-8", ElevatedOutcome{5, "bad \xff byte\r\n"}, "bad \xEF\xBF\xBD byte"},
        {"exit 0 with output", ElevatedOutcome{0, "a warning"}, std::nullopt},
    };
    for (const auto& c : cases) {
        Status st = elevated_outcome(c.run);
        if (!c.error) {
            EXPECT_TRUE(st) << c.name;
        } else {
            ASSERT_FALSE(st) << c.name;
            EXPECT_EQ(st.error(), *c.error) << c.name;
        }
    }
}

TEST(ElevatedRunner, ThisPlatformRunsNothingAndSaysSoOnce) {
    LinuxElevatedRunner runner;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(runner.run(OpenLanRule{42775}));
    EXPECT_TRUE(runner.run(CloseLanRule{}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Qivo elevated: open LAN rule for port 42775: no firewall rule on this platform, nothing run (a host "
              "firewall is left as it is)\n"
              "Qivo elevated: close LAN rule: no firewall rule on this platform, nothing run (a host firewall is left "
              "as it is)\n");
}

}  // namespace
}  // namespace qivo::platform
