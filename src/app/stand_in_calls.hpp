#pragma once
// Recording for the hooks of subsystems that are not built yet. Each such
// hook is a stand-in in its owner's folder that does nothing but note its
// call here. Tests register a StandInCalls in the state registry to read the
// calls back in order (and may script the answers of stand-ins that return
// a value); without one registered the stand-ins do nothing at all.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"

namespace qivo::app {

struct StandInCall {
    std::string name;
    std::string args;  // compact JSON array of the arguments

    // name + args, e.g. open_round_markets[3,true]
    std::string text() const { return name + args; }
};

class StandInCalls {
public:
    void record(std::string name, std::string args_json);
    std::vector<StandInCall> calls() const;
    void clear();

    // The answer a stand-in returning a value gives for `name` (JSON text);
    // none when the test has not scripted one.
    void set_answer(std::string name, std::string json);
    std::optional<std::string> answer(std::string_view name) const;

    // Called with each call's name after it is recorded, on the caller's
    // thread and outside the record's lock: lets a test hold a caller at a
    // stand-in to order it against another thread.
    void on_call(std::function<void(std::string_view)> hook);

private:
    mutable std::mutex mu_;
    std::shared_ptr<const std::function<void(std::string_view)>> on_call_;
    std::vector<StandInCall> calls_;
    std::map<std::string, std::string, std::less<>> answers_;
};

// Notes a call of `name` when a StandInCalls is registered. `args` is called
// only then and returns the arguments as a compact JSON array text.
template <class ArgsFn>
void note_stand_in(App& app, std::string_view name, ArgsFn&& args) {
    if (auto rec = app.states().get<StandInCalls>()) rec->record(std::string(name), std::forward<ArgsFn>(args)());
}

inline void note_stand_in(App& app, std::string_view name) {
    note_stand_in(app, name, [] { return std::string("[]"); });
}

// The scripted answer for `name`, when a StandInCalls is registered and has one.
std::optional<std::string> stand_in_answer(App& app, std::string_view name);

}  // namespace qivo::app
