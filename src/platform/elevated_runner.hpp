#pragma once
// Commands that need administrator rights (the LAN firewall rule, driver
// registration). The program hands over a typed request, never a command
// line: the firewall text, the PowerShell line that would elevate it and the
// reading of how it ended are built here from the request alone. The Linux
// form (linux/linux_elevated_runner.hpp) has no firewall rule to change; the
// recording form (headless/headless_elevated_runner.hpp) keeps the requests
// for tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace qivo::platform {

// The inbound rule that lets other PCs of the local network reach the
// game-state server's port (private and domain networks).
inline constexpr std::string_view kLanRuleName = "Qivo-OBS-LAN";

// Opens the LAN rule for `port` (an older rule of that name is replaced).
struct OpenLanRule {
    std::uint16_t port = 0;
    bool operator==(const OpenLanRule&) const = default;
};
// Removes the LAN rule.
struct CloseLanRule {
    bool operator==(const CloseLanRule&) const = default;
};
using ElevatedRequest = std::variant<OpenLanRule, CloseLanRule>;

// "open LAN rule for port 42775", "close LAN rule": for diagnostic lines.
std::string describe_elevated_request(const ElevatedRequest& request);

// The argument text of cmd.exe for the request.
std::string elevated_cmd_text(const ElevatedRequest& request);

// How the elevating PowerShell is started: the program and its arguments,
// the last one the script that starts cmd.exe elevated with `cmd_text` and
// exits with cmd.exe's exit code.
struct ElevatedCommandLine {
    std::string program;
    std::vector<std::string> arguments;
};
ElevatedCommandLine elevated_powershell_command(std::string_view cmd_text);

// How a started program ended: its exit code and what it wrote to standard error.
struct ElevatedOutcome {
    int exit_code = 0;
    std::string standard_error;
};

// What the caller learns: success on exit code 0; otherwise standard error
// (invalid UTF-8 replaced, white space trimmed; may be empty). A program
// that did not start (`run` holding the system's text) gives
// "couldn't launch elevation: " and that text.
Status elevated_outcome(const Result<ElevatedOutcome>& run);

// The driver registration: a program started without a window (which itself
// asks for administrator rights), with variables added to the environment it
// inherits.
struct DriverRegistrationRequest {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;

    bool operator==(const DriverRegistrationRequest&) const = default;
};

inline constexpr std::string_view kNoRegistrationTool = "no registration tool on this platform";

// Each kind of request that needs administrator rights has its own member.
class ElevatedRunner {
public:
    virtual ~ElevatedRunner() = default;
    // Runs the request elevated and waits for it, without limit: success,
    // or the error text of elevated_outcome.
    virtual Status run(const ElevatedRequest& request) = 0;
    // Starts the registration program, captures its standard error and
    // waits for it without limit; the system's text when it cannot start.
    virtual Result<ElevatedOutcome> register_driver(const DriverRegistrationRequest& request) = 0;
};

}  // namespace qivo::platform
