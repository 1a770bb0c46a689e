#pragma once
// The address through which this PC reaches its local network.
#include <optional>
#include <string>

namespace qivo::app {
class App;
}

namespace qivo::streaming::obs {

// The IPv4 address of the local network interface, or none when there is
// none.
std::optional<std::string> detect_lan_ip(app::App& app);

}  // namespace qivo::streaming::obs
