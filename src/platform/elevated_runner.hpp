#pragma once
// Commands that need administrator rights (the LAN firewall rule, driver
// registration). The program hands over a fixed command text; nothing here
// runs a shell on this platform: the Linux form records the request and
// reports that elevation is not available.
#include <mutex>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qivo::platform {

class ElevatedRunner {
public:
    virtual ~ElevatedRunner() = default;
    // Runs `program` with `arguments` elevated and waits; the exit code.
    virtual Result<int> run(const std::string& program, const std::string& arguments) = 0;
};

// Keeps every request; answers with a fixed exit code.
class RecordingElevatedRunner final : public ElevatedRunner {
public:
    explicit RecordingElevatedRunner(Result<int> answer = fail("elevation is not available on this platform"))
        : answer_(std::move(answer)) {}
    Result<int> run(const std::string& program, const std::string& arguments) override {
        std::lock_guard lock(mu_);
        requests_.push_back(program + " " + arguments);
        return answer_;
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    mutable std::mutex mu_;
    Result<int> answer_;
    std::vector<std::string> requests_;
};

}  // namespace qivo::platform
