#pragma once
// A thread-safe record of named calls that a test's fakes and taps note
// (a fake service's requests, the overlay messages an OBS tap sees), read
// back in order.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qivo::testing {

struct RecordedCall {
    std::string name;
    std::string args;  // compact JSON text

    // name + args, e.g. obs{"type":"x"}
    std::string text() const { return name + args; }
};

class CallRecord {
public:
    void record(std::string name, std::string args_json) {
        std::lock_guard lock(mu_);
        calls_.push_back({std::move(name), std::move(args_json)});
    }
    std::vector<RecordedCall> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mu_);
        calls_.clear();
    }

private:
    mutable std::mutex mu_;
    std::vector<RecordedCall> calls_;
};

}  // namespace qivo::testing
