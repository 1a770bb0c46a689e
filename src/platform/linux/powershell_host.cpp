#include "platform/linux/powershell_host.hpp"

#include "core/text.hpp"
#include "platform/process_launcher.hpp"

namespace qivo::platform {

Result<ChildProcess> PowerShellHost::start(std::string_view script) {
    ChildOptions options;
    if (program_) {
        options.program = *program_;
    } else {
        auto found = find_on_path("powershell", env_var("PATH").value_or(""));
        if (!found) return fail("no program named powershell was found on PATH");
        options.program = std::move(*found);
    }
    options.args = hidden_script_arguments(script);
    options.in = ChildStream::Null;
    options.out = ChildStream::Pipe;
    options.err = ChildStream::Pipe;
    return ChildProcess::spawn(options);
}

}  // namespace qivo::platform
