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
// Told to the front end whenever the worker's phase changes: {phase}.
inline constexpr std::string_view kHubLinkEvent = "streaming:hub_link";
inline constexpr std::string_view kNoAccountText = "Connect Twitch or Kick first";
inline constexpr std::string_view kRelayUnreachableText = "Cannot reach the Qivo hub relay";
inline constexpr std::string_view kInsecureHubText = "insecure hub address";
// The Hub view's last failure after a session ended without a text of its
// own (a send or read failed, or the hub closed the socket).
inline constexpr std::string_view kHubDroppedText = "The link to the Qivo hub broke off";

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

// What the worker is doing, for the Hub view: registering and opening the
// socket, in a session, or waiting to try again after a failure (with the
// failure's text and when it tries again, Unix seconds). `idle` while the
// link is not wanted.
struct HubLinkProgress {
    enum class Phase { idle, connecting, connected, waiting };
    Phase phase = Phase::idle;
    std::optional<std::string> last_error;  // the last failure, kept until a session connects
    std::optional<std::int64_t> retry_at;   // while waiting
};
HubLinkProgress hub_link_progress(app::App& app);
std::string_view hub_link_phase_name(HubLinkProgress::Phase phase);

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
// The same, telling whether the socket opened (the session connected).
HubSessionEnd run_hub_session(app::App& app, std::stop_token stop, bool& connected);

// The worker body: waits while the link is not wanted, runs sessions while
// it is, reports each end and backs off after failures, until `stop`. A
// session that connected starts the count of failures afresh, so one drop
// after a good session waits the shortest pause.
void run_hub_worker(app::App& app, std::stop_token stop);

}  // namespace qivo::streaming::hub
