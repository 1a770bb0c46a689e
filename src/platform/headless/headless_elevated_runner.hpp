#pragma once
// The elevated runner of the tests: keeps every typed request and answers
// from a script; driver registrations are refused unless a test answers them.
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/elevated_runner.hpp"

namespace qivo::platform {

class RecordingElevatedRunner final : public ElevatedRunner {
public:
    // Every request answered with `answer` (success unless given).
    explicit RecordingElevatedRunner(Status answer = {}) : answer_(std::move(answer)) {}

    // Each request answered by `answer`, which may also throw.
    using RunAnswer = std::function<Status(const ElevatedRequest&)>;
    void answer_runs(RunAnswer answer) {
        std::lock_guard lock(mu_);
        run_answer_ = std::move(answer);
    }
    Status run(const ElevatedRequest& request) override {
        RunAnswer answer;
        {
            std::lock_guard lock(mu_);
            requests_.push_back(request);
            if (!run_answer_) return answer_;
            answer = run_answer_;
        }
        return answer(request);
    }
    std::vector<ElevatedRequest> requests() const {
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
    Status answer_;
    RunAnswer run_answer_;
    std::vector<ElevatedRequest> requests_;
    RegistrationAnswer registration_answer_;
    std::vector<DriverRegistrationRequest> registrations_;
};

}  // namespace qivo::platform
