#pragma once
// The link to the maker's viewer-hub service: one worker for the program's
// life registers the streamer over HTTPS, opens the socket address the
// service hands back (WSS) and runs one session on it after another while
// the link is wanted, backing off after failures. The session streams the
// match, betting, leaderboard, activity and page data and takes the
// viewers' actions back (hub_messages.hpp); the front end sees the link's
// state as "streaming:hub_status".
//
// Neither the socket address (it carries the relay secret), the
// registration body (the access token) nor the reply is ever logged.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace qivo::app {
class App;
}

namespace qivo::streaming::hub {

inline constexpr std::string_view kDefaultHubBase = "https://hub.qivo.app";
inline constexpr std::string_view kHubStatusEvent = "streaming:hub_status";
inline constexpr std::string_view kNoAccountText = "Connect Twitch or Kick first";
inline constexpr std::string_view kRelayUnreachableText = "Cannot reach the Qivo hub relay";
inline constexpr std::string_view kInsecureHubText = "insecure hub address";

// The session's timers.
inline constexpr std::chrono::seconds kHubLinkCheckEvery{5};
inline constexpr std::chrono::seconds kHubPingEvery{30};
inline constexpr std::chrono::seconds kHubRefreshEvery{2};
inline constexpr std::chrono::milliseconds kHubFlushEvery{250};
// A game state this many seconds old or older means no match is live.
inline constexpr std::int64_t kHubIdleAfterSecs = 12;
// While the session listens to the overlay broadcasts, a read waits at most
// this long, so relayed messages never wait for the hub's next frame.
inline constexpr std::chrono::milliseconds kHubSubscribedRead{100};
inline constexpr std::chrono::seconds kHubWaitWhileUnwanted{15};
inline constexpr std::chrono::seconds kHubRegisterTimeout{15};

// The built-in hub base address (a setting; tests point it at 127.0.0.1).
std::string hub_builtin_base();
void set_hub_builtin_base(std::string base);
// `QIVO_HUB_URL` of the remote configuration when present, else the
// built-in base; trailing "/" removed.
std::string hub_base_url();

struct HubSessionEnd {
    enum class Kind { closed, failed, dropped };
    Kind kind = Kind::dropped;
    std::string message;  // for `failed`

    bool operator==(const HubSessionEnd&) const = default;
};

// The pause after `failures` consecutive failures (at least 1): 10 s,
// doubled each time, at most 300 s.
std::chrono::seconds hub_backoff(std::uint32_t failures);

// Exchanges the link's connected state; emits "streaming:hub_status"
// {connected, error} when an error is given or the state changed, and counts
// "hub_connected" when it went from false to true.
void emit_hub_status(app::App& app, bool connected, std::optional<std::string> error);

// One registration, one connection and the session loop; returns when the
// session ends (or `stop` is requested: `closed`), socket closed.
HubSessionEnd run_hub_session(app::App& app, std::stop_token stop = {});

// The worker body: waits while the link is not wanted, runs sessions while
// it is, reports each end and backs off after failures, until `stop`.
void run_hub_worker(app::App& app, std::stop_token stop);

}  // namespace qivo::streaming::hub
