#pragma once
// Commands that need administrator rights (the LAN firewall rule, driver
// registration). The program hands over a fixed request; nothing here runs a
// shell on this platform: the Linux form (linux/linux_elevated_runner.hpp)
// refuses every request, the recording form keeps them for tests.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace qivo::platform {

// The driver registration: a program started without a window (which itself
// asks for administrator rights), with variables added to the environment it
// inherits.
struct DriverRegistrationRequest {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;

    bool operator==(const DriverRegistrationRequest&) const = default;
};

// How a started program ended: its exit code and what it wrote to standard error.
struct ElevatedOutcome {
    int exit_code = 0;
    std::string standard_error;
};

// Each kind of request that needs administrator rights has its own member.
class ElevatedRunner {
public:
    virtual ~ElevatedRunner() = default;
    // Runs `program` with `arguments` elevated and waits; the exit code.
    virtual Result<int> run(const std::string& program, const std::string& arguments) = 0;
    // Starts the registration program, captures its standard error and
    // waits for it without limit; the system's text when it cannot start.
    virtual Result<ElevatedOutcome> register_driver(const DriverRegistrationRequest& request) = 0;
};

inline constexpr std::string_view kNoRegistrationTool = "no registration tool on this platform";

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

    // The driver registrations are answered by `answer` (by default they are
    // refused, as on this platform).
    using RegistrationAnswer = std::function<Result<ElevatedOutcome>(const DriverRegistrationRequest&)>;
    void answer_registrations(RegistrationAnswer answer) {
        std::lock_guard lock(mu_);
        registration_answer_ = std::move(answer);
    }
    Result<ElevatedOutcome> register_driver(const DriverRegistrationRequest& request) override {
        RegistrationAnswer answer;
        {
            std::lock_guard lock(mu_);
            registrations_.push_back(request);
            answer = registration_answer_;
        }
        if (!answer) return fail(std::string(kNoRegistrationTool));
        return answer(request);
    }
    std::vector<DriverRegistrationRequest> registrations() const {
        std::lock_guard lock(mu_);
        return registrations_;
    }

private:
    mutable std::mutex mu_;
    Result<int> answer_;
    std::vector<std::string> requests_;
    RegistrationAnswer registration_answer_;
    std::vector<DriverRegistrationRequest> registrations_;
};

}  // namespace qivo::platform
