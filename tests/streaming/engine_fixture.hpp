#pragma once
// The stored-accounts application with the stand-ins' calls recorded and the
// commands bound as in the program.
#include <memory>
#include <string>
#include <vector>

#include "accounts_fixture.hpp"
#include "app/dispatcher.hpp"
#include "app/stand_in_calls.hpp"

namespace qivo::streaming::engine {

class EngineFixture : public AccountsFixture {
protected:
    EngineFixture() {
        app_.states().put(calls_);
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        app::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
    }

    // "ok <json>" or the failure text, as the front end would see it.
    std::string call(const std::string& name, const std::string& args_json = "{}") {
        auto a = shell_.invoke(name, args_json);
        return a.ok ? "ok " + a.json : a.text();
    }

    // The payloads of `event`, in order.
    std::vector<std::string> payloads(std::string_view event) {
        std::vector<std::string> out;
        for (const auto& e : shell_.events())
            if (e.event == event) out.push_back(e.payload);
        return out;
    }

    // The recorded stand-in calls named `name`, as name+args texts.
    std::vector<std::string> calls_of(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& c : calls_->calls())
            if (c.name == name) out.push_back(c.text());
        return out;
    }

    std::shared_ptr<app::StandInCalls> calls_ = std::make_shared<app::StandInCalls>();
    std::shared_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace qivo::streaming::engine
