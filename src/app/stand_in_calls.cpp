#include "app/stand_in_calls.hpp"

namespace qivo::app {

void StandInCalls::record(std::string name, std::string args_json) {
    std::shared_ptr<const std::function<void(std::string_view)>> hook;
    {
        std::lock_guard lock(mu_);
        calls_.push_back({name, std::move(args_json)});
        hook = on_call_;
    }
    if (hook) (*hook)(name);
}

void StandInCalls::on_call(std::function<void(std::string_view)> hook) {
    auto shared = hook ? std::make_shared<const std::function<void(std::string_view)>>(std::move(hook)) : nullptr;
    std::lock_guard lock(mu_);
    on_call_ = std::move(shared);
}

std::vector<StandInCall> StandInCalls::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

void StandInCalls::clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
}

void StandInCalls::set_answer(std::string name, std::string json) {
    std::lock_guard lock(mu_);
    answers_[std::move(name)] = std::move(json);
}

std::optional<std::string> StandInCalls::answer(std::string_view name) const {
    std::lock_guard lock(mu_);
    auto it = answers_.find(name);
    if (it == answers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> stand_in_answer(App& app, std::string_view name) {
    if (auto rec = app.states().get<StandInCalls>()) return rec->answer(name);
    return std::nullopt;
}

}  // namespace qivo::app
