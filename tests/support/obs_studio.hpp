#pragma once
// A real OBS Studio for tests of the obs-websocket client: Debian's `obs` on
// a private Xvfb at 1920x1080 (the canvas follows the screen), with a temp
// HOME whose global.ini turns the WebSocket server on at a free port (with
// or without a password), its first-run wizard and update checks off, and
// every proxy variable pointing at a closed loopback port so that it never
// reaches out. Ended when the object goes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace qivo::testing {

class ObsStudio {
public:
    // With a password the server asks for authentication. A module (an OBS
    // plugin's .so) is put in the private config's plugin folder, where OBS
    // loads it from.
    explicit ObsStudio(std::optional<std::string> password = std::nullopt,
                       const std::filesystem::path& module = {});
    ~ObsStudio();
    ObsStudio(const ObsStudio&) = delete;
    ObsStudio& operator=(const ObsStudio&) = delete;

    // Whether the WebSocket server listens; when not, why, with OBS's last
    // lines.
    bool ready() const { return ready_; }
    const std::string& why_not() const { return why_not_; }
    std::uint16_t port() const { return port_; }

private:
    TempDir home_;
    std::unique_ptr<Xvfb> xvfb_;
    std::unique_ptr<ChildProcess> obs_;
    std::uint16_t port_ = 0;
    bool ready_ = false;
    std::string why_not_;
};

}  // namespace qivo::testing
