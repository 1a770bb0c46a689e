#pragma once
// Running the system's script interpreter (Windows PowerShell) on a fixed
// script for system work: hidden, without a profile or prompts, the script
// handed over as one argument, standard output and standard error piped to
// this program and standard input on the null device. The caller owns the
// started process through its handle, reads its output and ends it.
//
// The Linux form (linux/powershell_host.hpp) starts `powershell` from the
// folders of PATH; where there is none, every start fails.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/child_process.hpp"

namespace qivo::platform {

// "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command" and
// the script, as the interpreter gets them.
std::vector<std::string> hidden_script_arguments(std::string_view script);

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // Starts the interpreter on `script` with hidden_script_arguments; the
    // system's text when it cannot be started.
    virtual Result<ChildProcess> start(std::string_view script) = 0;
};

}  // namespace qivo::platform
