#include "streaming/obs/obs_lan.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "game/gsi_shared.hpp"
#include "platform/settings_store.hpp"
#include "streaming/obs/obs_commands.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "streaming/engine/obs_store.hpp"

namespace qivo::streaming::obs {

namespace {

constexpr std::string_view kObsLanKey = "obsLan";
constexpr const char* kFirewallOk = "ok";
constexpr const char* kFirewallFailed = "failed";
constexpr const char* kFirewallRemoved = "removed";

// The discard port toward the chosen target, then the web port toward the
// public target.
constexpr std::uint16_t kTargetPort = 9;
constexpr std::uint16_t kPublicPort = 80;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::optional<std::string> address_text(const sockaddr_storage& addr) {
    std::array<char, INET6_ADDRSTRLEN> buf{};
    const void* raw = nullptr;
    if (addr.ss_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in&>(addr).sin_addr;
    else if (addr.ss_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
    if (!raw || !::inet_ntop(addr.ss_family, raw, buf.data(), buf.size())) return std::nullopt;
    return std::string(buf.data());
}

// A LAN address: IPv4, not loopback (127/8), not unspecified, not
// link-local (169.254/16).
bool usable_lan_address(const std::string& text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    const std::uint32_t v = ntohl(a.s_addr);
    if ((v >> 24) == 127) return false;
    if (v == 0) return false;
    if ((v >> 16) == 0xA9FE) return false;
    return true;
}

// The stored OBS host when it names another PC, else the public target.
std::string route_target(app::App& app, const std::string& public_target) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return public_target;
    auto ws = (*store)->get("obsWs");
    if (!ws || !ws->is_object()) return public_target;
    auto host = ws->find("host");
    if (host == ws->end() || !host->is_string()) return public_target;
    const auto& text = host->get_ref<const std::string&>();
    if (text.empty() || text == "127.0.0.1" || text == "localhost") return public_target;
    return text;
}

}  // namespace

Status run_elevated_cmd(app::App& app, const platform::ElevatedRequest& request) {
    auto runner = app.states().get<platform::ElevatedRunner>();
    if (!runner) return fail("elevation is not available");
    return runner->run(request);
}

std::string apply_lan_firewall(app::App& app, std::uint16_t port, bool on, bool was_on) {
    if (on) return run_elevated_cmd(app, platform::OpenLanRule{port}) ? kFirewallOk : kFirewallFailed;
    if (was_on) {
        if (auto closed = run_elevated_cmd(app, platform::CloseLanRule{}); !closed)
            diag("obs", "could not remove the LAN firewall rule: " + closed.error());
    }
    return kFirewallRemoved;
}

Status save_obs_lan_mode(app::App& app, bool lan_mode) {
    return save_obs_store_key(app, kObsLanKey, nlohmann::json{{"lanMode", lan_mode}});
}

Result<ObsLanStatus> obs_set_lan_mode(app::App& app, bool on) {
    auto gsi = app.states().get<game::GsiShared>();
    if (!gsi) return fail("the game-state server is not running");
    const std::uint16_t port = gsi->port.load();
    const bool was_on = gsi->lan_mode.load();

    // The command already runs on the blocking pool: the step waits here for
    // the elevation prompt. A step that throws counts as failed.
    std::string firewall;
    try {
        firewall = apply_lan_firewall(app, port, on, was_on);
    } catch (const std::exception& e) {
        diag("obs", std::string("the LAN firewall step failed: ") + e.what());
        firewall = kFirewallFailed;
    } catch (...) {
        diag("obs", "the LAN firewall step failed");
        firewall = kFirewallFailed;
    }

    const bool now_on = on && firewall == kFirewallOk;
    if (gsi->lan_mode.exchange(now_on) != now_on) gsi->rebind.notify();
    if (auto saved = save_obs_lan_mode(app, now_on); !saved)
        diag("obs", "could not save LAN mode: " + saved.error());

    ObsLanStatus out;
    out.lan_mode = now_on;
    out.url = obs_page_url(app);
    out.preview_url = obs_preview_url(app);
    if (now_on) out.lan_ip = detect_lan_ip(app);
    out.port = port;
    out.firewall = std::move(firewall);
    return out;
}

std::optional<std::string> udp_route_local_address(std::string_view host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;  // the socket is bound to 0.0.0.0
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string name(host);
    const std::string service = std::to_string(port);
    if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0 || !found) return std::nullopt;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (sock.get() < 0) return std::nullopt;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
        // Connecting a UDP socket only picks the route; nothing is sent.
        if (::connect(sock.get(), ai->ai_addr, ai->ai_addrlen) != 0) continue;
        sockaddr_storage local{};
        socklen_t len = sizeof local;
        if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
        return address_text(local);
    }
    return std::nullopt;
}

std::optional<std::string> detect_lan_ip(app::App& app) {
    auto route = app.states().get<LanRoute>();
    const LanRoute fallback;
    const LanRoute& r = route ? *route : fallback;
    const std::string target = route_target(app, r.public_target);
    const std::pair<const std::string&, std::uint16_t> candidates[] = {{target, kTargetPort},
                                                                       {r.public_target, kPublicPort}};
    for (const auto& [host, port] : candidates) {
        auto local = r.probe ? r.probe(host, port) : std::nullopt;
        if (local && usable_lan_address(*local)) return local;
    }
    return std::nullopt;
}

}  // namespace qivo::streaming::obs
