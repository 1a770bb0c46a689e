#pragma once
// The lens hub: the one shared object through which the program meets the
// lens pages. It holds the access token of the lens routes (kept in the
// settings under "lens" with the "configured" flag and the Camera Kit
// consent), the page and relay broadcast channels, the counters and the
// registry of connected pages, the applies waiting for a page's answer,
// the last page status, the latency samples and the set-up page's arming
// window. Each lock guards one field and is held only for a copy or an
// update, never across a send or an event.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/broadcast_channel.hpp"
#include "core/clock.hpp"
#include "core/guarded.hpp"
#include "core/hub_token.hpp"
#include "core/one_shot_channel.hpp"
#include "core/result.hpp"
#include "game/http_router.hpp"
#include "lens/lens_page.hpp"
#include "lens/lens_setup.hpp"
#include "streaming/config/lenses_config.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}

namespace qivo::lens {

inline constexpr std::size_t PAGE_CHANNEL_CAPACITY = 64;
inline constexpr std::size_t RELAY_CHANNEL_CAPACITY = 8;

// One item of the page channel: the message text as it goes on the socket,
// and the page it is for (none: every page).
struct PageBroadcast {
    std::string text;
    std::optional<std::string> target;
};

// The answer to a lens apply.
struct ApplyAck {
    bool ok = false;
    std::optional<std::string> error;
};
using ApplyAckChannel = OneShot<ApplyAck>;

struct LatencySample {
    double cam_ms = 0;
    Clock::Instant received{};
};

// One open page connection.
struct LensPageEntry {
    std::string id;
    std::vector<std::string> cameras;
    std::optional<LensPageStatus> status;
    std::string role;  // "popout", "preview", "vcam", "relay", "obs"
    bool is_remote = false;
    std::uint64_t connection_id = 0;
};

class LensHub {
public:
    using PageChannel = BroadcastChannel<PageBroadcast>;
    using RelayChannel = BroadcastChannel<std::string>;

    LensHub(std::string token, bool configured, Clock& clock = Clock::system());

    PageChannel page_channel{PAGE_CHANNEL_CAPACITY};
    RelayChannel relay_channel{RELAY_CHANNEL_CAPACITY};
    std::atomic<std::uint64_t> clients{0};
    std::atomic<std::uint64_t> previews{0};
    std::atomic<std::uint64_t> vcam_pages{0};
    std::atomic<std::uint64_t> remote_clients{0};
    std::atomic<std::uint64_t> relay_sources{0};
    std::atomic<std::uint64_t> viewers{0};
    std::atomic<std::uint64_t> next_connection_id{0};
    // Page and viewer sockets taken in and not yet ended, handshakes
    // included; bounded by the lens socket route.
    std::atomic<std::size_t> page_sockets{0};
    std::atomic<std::size_t> viewer_sockets{0};
    std::atomic<bool> configured;
    // How long a write to a peer may make no progress: one that stopped
    // reading is dropped, and what it was sent is freed.
    std::chrono::milliseconds write_bound{5'000};
    // The one writer of the stored record "lens": held across a change of
    // the token, the consent or the configured flag, the read of the record
    // and its save, so that the file always ends with the newest state.
    // Taken before any other lock of the hub.
    mutable std::mutex record_mu;
    // A save of the record for a page's consent is queued and has not begun.
    std::atomic<bool> consent_save_queued{false};
    // The set-up page for the streaming PC: open or not, who asks for it,
    // who was allowed, who took it.
    SetupGate setup_gate;

    // The page token; a new one ends the sockets opened with the old.
    HubToken token;

    Clock& clock() const { return clock_; }

private:
    friend std::optional<LensConsent> lens_consent(const LensHub&);
    friend void set_lens_consent(LensHub&, std::optional<LensConsent>);
    friend std::optional<LensPageStatus> lens_last_status(const LensHub&);
    friend void set_lens_last_status(LensHub&, std::optional<LensPageStatus>);
    friend std::uint64_t register_lens_page(LensHub&, std::string_view, std::string_view, bool);
    friend void unregister_lens_page(LensHub&, std::string_view, std::uint64_t);
    friend std::vector<LensClientInfo> list_lens_pages(const LensHub&);
    friend void set_lens_page_status(LensHub&, std::string_view, const LensPageStatus&);
    friend bool set_lens_page_cameras(LensHub&, std::string_view, std::vector<std::string>);
    friend bool offer_lens_consent(LensHub&, const LensConsent&);
    friend ApplyAckChannel::Receiver register_pending_apply(LensHub&, std::string_view, bool);
    friend void forget_pending_apply(LensHub&, std::string_view);
    friend void resolve_pending_apply(LensHub&, std::string_view, ApplyAck, bool);
    friend void fail_pending_applies(LensHub&, std::string_view);
    friend void record_lens_latency(LensHub&, std::size_t, double);
    friend std::optional<LatencySample> lens_latency(const LensHub&, std::size_t);

    struct PendingApply {
        ApplyAckChannel::Sender ack;
        bool accept_preview_ack = false;
    };

    Clock& clock_;
    Guarded<std::map<std::string, PendingApply, std::less<>>> pending_applies_;
    Guarded<std::optional<LensPageStatus>> last_status_;
    Guarded<std::optional<LensConsent>> consent_;
    Guarded<std::array<std::optional<LatencySample>, 3>> latency_;
    Guarded<std::map<std::string, LensPageEntry, std::less<>>> pages_;
};

// A new hub: channels empty, counters 0, no status, consent or arming.
std::shared_ptr<LensHub> new_lens_hub(std::string token, bool configured, Clock& clock = Clock::system());

// Builds the hub from the stored record "lens", writes the record back at
// once when the settings file opens, and registers the hub.
std::shared_ptr<LensHub> load_lens_hub(app::App& app);
// Writes {"configured", "consent", "token"} under "lens" and saves, under the
// record lock; failures are not reported. An empty token is never written.
void save_lens_hub(app::App& app, const LensHub& hub);

inline std::string lens_token(const LensHub& hub) { return hub.token.value(); }
inline void set_lens_token(LensHub& hub, std::string token) { hub.token.set(std::move(token)); }
// Byte for byte, in constant time; an empty stored token accepts nothing.
inline bool lens_token_ok(const LensHub& hub, std::string_view presented) { return hub.token.ok(presented); }

std::optional<LensConsent> lens_consent(const LensHub& hub);
void set_lens_consent(LensHub& hub, std::optional<LensConsent> consent);
std::optional<LensPageStatus> lens_last_status(const LensHub& hub);
void set_lens_last_status(LensHub& hub, std::optional<LensPageStatus> status);

// True while the set-up page's arming window runs (on the hub's clock).
bool setup_page_armed(const LensHub& hub);
// Armed: the window ends SETUP_ARM_SECONDS from now, and whoever asked or
// was allowed before is forgotten; not armed: closed.
void lens_setup_page_arm(LensHub& hub, bool armed);

// The page registry. A registration under an id already there replaces that
// entry; the earlier connection's unregister then changes nothing.
std::uint64_t register_lens_page(LensHub& hub, std::string_view id, std::string_view role, bool is_remote);
void unregister_lens_page(LensHub& hub, std::string_view id, std::uint64_t connection_id);
// Sorted by id in byte order.
std::vector<LensClientInfo> list_lens_pages(const LensHub& hub);
// The page's last status, when the page is registered.
void set_lens_page_status(LensHub& hub, std::string_view id, const LensPageStatus& status);
// The page's camera labels; true when the page is registered and they changed.
bool set_lens_page_cameras(LensHub& hub, std::string_view id, std::vector<std::string> cameras);
// Stores the consent unless the stored one is as new or newer; true when stored.
bool offer_lens_consent(LensHub& hub, const LensConsent& consent);
// The same for a consent a page reported, and the record saved when it was
// stored. The save leaves the caller's thread (a page connection's) for the
// runtime's blocking pool; one is queued however many consents arrive, and
// it reads the record when it runs, so the file ends with the newest.
bool offer_and_save_lens_consent(app::App& app, LensHub& hub, const LensConsent& consent);

// Pending applies. A second registration of a nonce closes the first
// waiter's channel.
ApplyAckChannel::Receiver register_pending_apply(LensHub& hub, std::string_view nonce, bool accept_preview_ack);
void forget_pending_apply(LensHub& hub, std::string_view nonce);
// An ack from a preview-like page settles only an apply that accepts one.
void resolve_pending_apply(LensHub& hub, std::string_view nonce, ApplyAck ack, bool from_preview);
// Empties the table and delivers {false, error} to every waiter.
void fail_pending_applies(LensHub& hub, std::string_view error);

// Latency slots: 0 the camera page, 1 a browser source, 2 the relay page.
void record_lens_latency(LensHub& hub, std::size_t slot, double cam_ms);
std::optional<LatencySample> lens_latency(const LensHub& hub, std::size_t slot);

// {"payload": payload, "type": type} to every page; nothing is built when no
// page listens.
void send_to_pages(LensHub& hub, std::string_view type, const nlohmann::json& payload);
// The "apply" message; false when no page listens.
bool send_lens_apply(LensHub& hub, std::string_view nonce, std::string_view lens_id, std::string_view group_id,
                     std::uint32_t duration_ms);
// The "config" message: the hosted Camera Kit token (looked up now), the
// lens settings, the consent and the paused state.
void push_lens_config(LensHub& hub, const LensesConfig& config, const std::optional<LensConsent>& consent);
// The "pin" message, when the hub is registered.
void broadcast_lens_pin(app::App& app, std::string_view lens, std::string_view group_id);
// Puts a picture on the relay channel; dropped when no viewer listens.
void broadcast_relay_frame(LensHub& hub, std::string picture);
// "lens:clients" and "lens:relay" with the counters read now.
void emit_lens_clients(const LensHub& hub, app::App& app);
void emit_lens_relay(const LensHub& hub, app::App& app);

// A decrement that stops at 0.
void saturating_decrement(std::atomic<std::uint64_t>& counter);

// Front-end command bodies.
Status lens_set_configured(app::App& app, LensHub& hub, bool configured);
// The new token, saved before it is put in use; when none can be made or
// the save fails, the old one stays in use and stored, and the failure (the
// save's error text) is answered.
Result<std::string> lens_regenerate_token(app::App& app);
void lens_reset_consent(app::App& app);

// The page addresses: "http://localhost:<port>/lens?token=<token>",
// "http://localhost:<port>/lens/idle" and the remote viewer address (the LAN
// address in LAN mode when one is found, else localhost).
std::string lens_page_url(app::App& app);
std::string lens_idle_url(app::App& app);
std::string remote_view_url(app::App& app);

// "/lens", "/lens/ws", "/lens/idle", "/lens/view", "/lens/bridge", "/setup",
// and the Camera Kit proxy "/lens/snapapi/*method".
game::Router lens_routes(app::App& app, std::shared_ptr<LensHub> hub);

// Binds the hub's front-end commands and the pop-out's.
void bind_lens_hub_commands(app::Dispatcher& d);

}  // namespace qivo::lens
