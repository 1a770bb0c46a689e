#include "platform/elevated_runner.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "platform/script_host.hpp"

namespace qivo::platform {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string describe_elevated_request(const ElevatedRequest& request) {
    return std::visit(Overloaded{[](const OpenLanRule& r) { return fmt::format("open LAN rule for port {}", r.port); },
                                 [](const CloseLanRule&) { return std::string("close LAN rule"); }},
                      request);
}

std::string elevated_cmd_text(const ElevatedRequest& request) {
    return std::visit(
        Overloaded{[](const OpenLanRule& r) {
                       return fmt::format(
                           "/c netsh advfirewall firewall delete rule name={0} >nul 2>&1 & netsh advfirewall firewall "
                           "add rule name={0} dir=in action=allow protocol=TCP localport={1} profile=private,domain",
                           kLanRuleName, r.port);
                   },
                   [](const CloseLanRule&) {
                       return fmt::format("/c netsh advfirewall firewall delete rule name={}", kLanRuleName);
                   }},
        request);
}

ElevatedCommandLine elevated_powershell_command(std::string_view cmd_text) {
    // The cmd.exe text comes from elevated_cmd_text only: fixed words and a
    // port number, never a quote.
    std::string script = fmt::format(
        "$ErrorActionPreference='Stop'; $p = Start-Process -FilePath cmd.exe -Verb RunAs -Wait -PassThru "
        "-WindowStyle Hidden -ArgumentList '{}'; exit $p.ExitCode",
        cmd_text);
    return {"powershell", hidden_script_arguments(script)};
}

Status elevated_outcome(const Result<ElevatedOutcome>& run) {
    if (!run) return fail("couldn't launch elevation: " + run.error());
    if (run->exit_code == 0) return {};
    const std::string text = utf16_to_utf8(utf8_to_utf16(run->standard_error));
    return fail(std::string(trim_ws(text)));
}

}  // namespace qivo::platform
