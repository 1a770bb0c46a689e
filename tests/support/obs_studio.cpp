/*
 * Starts a real OBS on a private X display and waits until it can be used over its WebSocket. The
 * constructor writes the configuration into a temporary home, launches the process with a changed
 * environment and then polls, first for an open port and then for a loaded scene collection.
 * Failed steps leave ready() false with the reason in why_not(), so a test should look at ready()
 * before it uses the port.
 */
#include "support/obs_studio.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <thread>

#include "streaming/obs/obs_ws_client.hpp"
#include "support/loopback_server.hpp"

namespace qivo::testing {

using namespace std::chrono_literals;

namespace {

constexpr const char* kObs = "/usr/bin/obs";

// Only probes: the connection is closed at once, and a port without a listener refuses immediately
// on loopback.
bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Whether OBS answers with the scenes of its loaded collection. Its
// WebSocket server listens from before the collection is loaded (which on
// a first start replaces every scene with the default one), so a test that
// began at the first connection would race with the loading.
bool collection_loaded(std::uint16_t port, const std::optional<std::string>& password) {
    // Opens a fresh session for each attempt; a failed connection or request just means not yet,
    // and the constructor's loop tries again.
    auto session = streaming::obs::obs_ws_connect(streaming::obs::ObsWsContext{}, "127.0.0.1", port, password, false,
                                                  std::chrono::seconds{10});
    if (!session) return false;
    auto scenes = streaming::obs::obs_ws_request(*session, "GetSceneList", "ready", nullptr);
    if (!scenes || !scenes->is_object()) return false;
    const auto current = scenes->find("currentProgramSceneName");
    const auto list = scenes->find("scenes");
    return current != scenes->end() && current->is_string() && !current->get<std::string>().empty() &&
           list != scenes->end() && list->is_array() && !list->empty();
}

// The last `n` lines of a text.
std::string last_lines(const std::string& text, std::size_t n) {
    std::size_t pos = text.size();
    // Steps back n + 1 newlines, since the first one found is the one that ends the text. For
    // "a\nb\nc\n" and n = 1 it finds positions 5 and 3 and returns "c\n". With too few lines pos
    // becomes npos and the whole text is returned.
    for (std::size_t i = 0; i <= n && pos != std::string::npos && pos > 0; ++i) pos = text.rfind('\n', pos - 1);
    return pos == std::string::npos ? text : text.substr(pos + 1);
}

}  // namespace

ObsStudio::ObsStudio(std::optional<std::string> password, const std::filesystem::path& module) {
    if (::access(kObs, X_OK) != 0) {
        why_not_ = "obs is not installed (scripts/setup.sh --test installs obs-studio)";
        return;
    }
    xvfb_ = std::make_unique<Xvfb>(1920, 1080);
    if (xvfb_->display().empty()) {
        why_not_ = "Xvfb did not start: " + xvfb_->log();
        return;
    }
    // Chosen before the configuration is written, because OBS learns its port from that file.
    port_ = unused_loopback_port();
    const auto config = home_.path() / ".config";
    std::filesystem::create_directories(config / "obs-studio");
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before OBS starts.
    std::ofstream(config / "obs-studio" / "global.ini")
        << "[General]\nFirstRun=true\n\n[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\n"
        << fmt::format("ServerPort={}\nAlertsEnabled=false\nAuthRequired={}\nServerPassword={}\n", port_,
                       password ? "true" : "false", password.value_or(""));
    if (!module.empty()) {
        // OBS looks for obs-studio/plugins/<name>/bin/64bit/<name>.so, its
        // data in obs-studio/plugins/<name>/data.
        const std::string name = module.stem().string();
        // The folder takes the module's name without its extension, so "x.so" goes to
        // plugins/x/bin/64bit/x.so.
        const auto plugin = config / "obs-studio" / "plugins" / name;
        std::filesystem::create_directories(plugin / "bin" / "64bit");
        std::filesystem::create_directories(plugin / "data");
        // Throws when the module is missing: a fault of the build, not of OBS.
        std::filesystem::copy_file(module, plugin / "bin" / "64bit" / module.filename());
    }
    const std::string no_proxy = fmt::format("http://127.0.0.1:{}", unused_loopback_port());
    EnvChange env;
    env.set = {{"HOME", home_.path().string()},
               {"XDG_CONFIG_HOME", config.string()},
               {"DISPLAY", xvfb_->display()},
               {"http_proxy", no_proxy},
               {"https_proxy", no_proxy},
               {"HTTPS_PROXY", no_proxy},
               {"ALL_PROXY", no_proxy}};
    // An inherited Wayland display could draw OBS to the desktop session instead of the private
    // Xvfb.
    env.unset = {"WAYLAND_DISPLAY"};
    obs_ = std::make_unique<ChildProcess>(
        kObs, std::vector<std::string>{"--disable-updater", "--disable-shutdown-check", "--multi"}, env,
        home_.path().string());
    // Generous: only an OBS that never comes up waits it out.
    const auto until = std::chrono::steady_clock::now() + 90s;
    bool listening = false;
    while (std::chrono::steady_clock::now() < until) {
        // Once true it stays true: the port is not probed again, and the message below can tell an
        // OBS that never listened from one whose scenes never loaded.
        listening = listening || accepts(port_);
        if (listening && collection_loaded(port_, password)) {
            ready_ = true;
            return;
        }
        // Serves as the pause between attempts and also ends the loop early when the process has
        // exited.
        if (obs_->wait(100ms)) break;
    }
    why_not_ = fmt::format("OBS did not {} within 90 s; its last lines:\n{}{}",
                           listening ? "answer with its loaded scene collection"
                                     : fmt::format("open its WebSocket port {}", port_),
                           last_lines(obs_->out(), 15), last_lines(obs_->err(), 15));
}

ObsStudio::~ObsStudio() {
    if (obs_) {
        // SIGTERM lets OBS shut down by itself, with up to 10 seconds to do so.
        obs_->signal(SIGTERM);
        obs_->wait(10s);
    }
    // OBS is released before Xvfb so that its display outlives it; the temporary home, declared
    // first, goes last.
    obs_.reset();
    xvfb_.reset();
}

}  // namespace qivo::testing
