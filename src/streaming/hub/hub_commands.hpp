#pragma once
// The front-end commands of the viewers' hub.
namespace qivo::app {
class Dispatcher;
}

namespace qivo::streaming::hub {

void bind_hub_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::hub
