#pragma once
#include "platform/elevated_runner.hpp"

namespace qivo::platform {

// This platform's runner. It has no firewall rule to add or remove: a
// request runs nothing, leaves any host firewall alone, writes one
// diagnostic line naming it and succeeds. There is no tool that registers
// COM servers.
class LinuxElevatedRunner final : public ElevatedRunner {
public:
    Status run(const ElevatedRequest& request) override;
    Result<ElevatedOutcome> register_driver(const DriverRegistrationRequest&) override {
        return fail(std::string(kNoRegistrationTool));
    }
};

}  // namespace qivo::platform
