/*
 * Puts the script last and unsplit, since PowerShell takes everything after -Command as command
 * text.
 */
#include "platform/script_host.hpp"

namespace qivo::platform {

std::vector<std::string> hidden_script_arguments(std::string_view script) {
    return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", std::string(script)};
}

}  // namespace qivo::platform
