#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/script_host.hpp"

namespace qivo::platform {

// The interpreter as a program of this machine: by default `powershell`,
// looked up afresh at each start in the absolute folders of PATH; or a
// program given by its path.
class PowerShellHost final : public ScriptHost {
public:
    PowerShellHost() = default;
    explicit PowerShellHost(std::filesystem::path program) : program_(std::move(program)) {}

    Result<ChildProcess> start(std::string_view script) override;

private:
    std::optional<std::filesystem::path> program_;
};

}  // namespace qivo::platform
