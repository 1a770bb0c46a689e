#include "platform/linux/linux_elevated_runner.hpp"

#include "core/diag.hpp"

namespace qivo::platform {

Status LinuxElevatedRunner::run(const ElevatedRequest& request) {
    diag("elevated", describe_elevated_request(request) +
                         ": no firewall rule on this platform, nothing run (a host firewall is left as it is)");
    return {};
}

}  // namespace qivo::platform
