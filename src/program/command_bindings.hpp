#pragma once
// The program's command bindings: every owner's bind function, called once
// on a dispatcher before it is sealed.
#include <memory>

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::program {

// Binds every command whose owner is built.
void bind_all_commands(app::Dispatcher& dispatcher);

// A dispatcher with every command bound, installed as the shell's handler.
std::shared_ptr<app::Dispatcher> install_dispatcher(app::App& app);

}  // namespace qivo::program
