#pragma once
#include "platform/elevated_runner.hpp"

namespace qivo::platform {

// This platform's runner: nothing can be elevated, and there is no tool that
// registers COM servers.
class LinuxElevatedRunner final : public ElevatedRunner {
public:
    Result<int> run(const std::string&, const std::string&) override {
        return fail("elevation is not available on this platform");
    }
    Result<ElevatedOutcome> register_driver(const DriverRegistrationRequest&) override {
        return fail(std::string(kNoRegistrationTool));
    }
};

}  // namespace qivo::platform
