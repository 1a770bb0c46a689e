#pragma once
// An application on the headless shell with the dispatcher installed, so
// that tests call commands the way the front end does: shell.invoke(name,
// args) -> answer.
#include <functional>
#include <memory>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "platform/headless/headless_shell.hpp"
#include "program/command_bindings.hpp"
#include "program/service_wiring.hpp"

namespace qivo::testing {

struct DispatchFixture {
    platform::HeadlessShell shell;
    std::unique_ptr<app::App> app = std::make_unique<app::App>(shell, web::AppContext{});
    std::shared_ptr<app::Dispatcher> dispatcher;

    // Installs the dispatcher with every command bound as in the program,
    // then `extra` (test handlers) on top; the services read the features as
    // in the program.
    void install(const std::function<void(app::Dispatcher&)>& extra = {}) {
        program::install_service_sources(*app);
        dispatcher = std::make_shared<app::Dispatcher>(*app);
        program::bind_all_commands(*dispatcher);
        if (extra) extra(*dispatcher);
        app::install_dispatcher(*app, dispatcher);
    }

    ~DispatchFixture() {
        dispatcher.reset();
        app.reset();
    }
};

}  // namespace qivo::testing
