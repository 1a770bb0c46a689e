#pragma once
// The streaming-PC bridge: the set-up script served at /lens/bridge that
// makes a second PC reach this program under its own localhost, the paste
// command that fetches and runs it, the wizard's facts, and the /setup
// helper and asleep pages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

class LensHub;

// What the set-up wizard shows.
struct LensBridgeInfo {
    bool lan_mode = false;
    std::optional<std::string> lan_ip;
    std::uint16_t port = 0;
    std::optional<std::string> paste_command;
    std::optional<std::string> manual_add;
    std::string manual_remove;
    std::string obs_url;
    std::optional<std::string> setup_url;
};
constexpr auto json_record(const LensBridgeInfo*) {
    using R = LensBridgeInfo;
    return qivo::record("LensBridgeInfo", qivo::field("lanMode", &R::lan_mode), qivo::field("lanIp", &R::lan_ip),
                        qivo::field("port", &R::port), qivo::field("pasteCommand", &R::paste_command),
                        qivo::field("manualAdd", &R::manual_add), qivo::field("manualRemove", &R::manual_remove),
                        qivo::field("obsUrl", &R::obs_url), qivo::field("setupUrl", &R::setup_url));
}

// The PowerShell set-up script (LF line ends); without a LAN address two
// red lines saying so.
std::string build_bridge_script(app::App& app);

// The one line pasted into an administrator PowerShell: fetches the script
// and runs it only when its SHA-256 is the one of the script served now;
// none without a LAN address.
std::optional<std::string> bridge_paste_command(app::App& app);

// "netsh interface portproxy delete v4tov4 listenport=<port> listenaddress=127.0.0.1".
std::string bridge_undo_command(std::uint16_t port);

LensBridgeInfo lens_bridge_info(app::App& app);

// GET /lens/bridge after the token check: the script, noted on stderr.
std::string serve_bridge_script(app::App& app);

// The set-up pages, all in one frame: the helper page with the paste and
// undo commands, the page asking `address` to wait for the user's answer
// (it reloads itself), and the asleep page.
std::string build_setup_page(std::string_view command, std::string_view undo);
std::string build_setup_waiting_page(std::string_view address, std::string_view code);
const std::string& lens_asleep_page();

}  // namespace qivo::lens
