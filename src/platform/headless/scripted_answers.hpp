#pragma once
// The answers of a scripted stand-in: one per call in order, a fallback once
// the script is used up, and the number of calls so far.
#include <cstddef>
#include <deque>
#include <mutex>

namespace qivo::platform {

template <class T>
class ScriptedAnswers {
public:
    T next(T fallback) {
        std::lock_guard lock(mu_);
        ++calls_;
        if (!answers_.empty()) {
            fallback = std::move(answers_.front());
            answers_.pop_front();
        }
        return fallback;
    }
    void script(std::deque<T> answers) {
        std::lock_guard lock(mu_);
        answers_ = std::move(answers);
    }
    std::size_t calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }

private:
    mutable std::mutex mu_;
    std::deque<T> answers_;
    std::size_t calls_ = 0;
};

}  // namespace qivo::platform
