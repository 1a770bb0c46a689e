/*
 * Keeps one hub session after another running while the link is wanted. The worker loop calls
 * run_hub_session, which registers over HTTP, opens the returned socket, sends a snapshot and
 * hands over to HubSession's loop. How that session ended decides what follows: a deliberate close
 * starts no back-off, while a failure or a drop lengthens the pause before the next try. The
 * worker's phase sits in a locked slot and the connected flag in the streaming state; both are
 * updated on each transition so that the front end can follow.
 */
#include "streaming/hub/hub_link.hpp"

#include <algorithm>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/net_proxy.hpp"
#include "app/proxy_client.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/clock.hpp"
#include "core/json_parse.hpp"
#include "core/service_base.hpp"
#include "core/text.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/hub/hub_announce.hpp"
#include "streaming/hub/hub_messages.hpp"
#include "streaming/engine/obs_hub.hpp"

namespace qivo::streaming::hub {
namespace {

using nlohmann::json;
using engine::StreamingState;
using End = HubSessionEnd;

// Shared by the whole process. It is read anew for each registration, so a changed base takes
// effect at the next session, not in the running one.
ServiceBase g_hub_base{kDefaultHubBase};

// The registration reply is small; anything larger is not one.
constexpr std::size_t kRegisterReplyCap = 1 << 20;
// One pass relays at most what the channel holds.
constexpr std::size_t kDrainPerPass = obs::kObsChannelCapacity;

// The worker's phase, behind its own lock.
struct HubLinkSlot {
    std::mutex mu;
    // Read and written only with mu held; callers get copies.
    HubLinkProgress value;
};

// The slot is made on first use, so the front end can ask for the progress before the worker has
// run and gets the idle default.
std::shared_ptr<HubLinkSlot> link_slot(app::App& app) {
    return app.states().get_or_put<HubLinkSlot>([] { return std::make_shared<HubLinkSlot>(); });
}

// Changes the worker's phase through `change` and tells the front end when
// the phase or its failure changed.
void set_progress(app::App& app, const std::function<void(HubLinkProgress&)>& change) {
    // The change runs with the slot's lock held, so it must not call set_progress or
    // hub_link_progress, which would lock the same mutex again. The event goes out after the lock
    // is released, so a listener may ask for the progress at once.
    auto slot = link_slot(app);
    HubLinkProgress before, after;
    {
        std::lock_guard lock(slot->mu);
        before = slot->value;
        change(slot->value);
        after = slot->value;
    }
    // Setting the same state again is silent: the worker sets idle on every 15 s round while the
    // link is unwanted, and only the first one is told.
    if (before.phase == after.phase && before.last_error == after.last_error && before.retry_at == after.retry_at) return;
    obs::emit_event_text(app, kHubLinkEvent, json{{"phase", hub_link_phase_name(after.phase)}}.dump());
}

// The three ends differ for the worker: failed carries a text to show, dropped has none, and
// closed is a deliberate end that does not count as a failure.
End failed(std::string message) { return End{End::Kind::failed, std::move(message)}; }
End dropped() { return End{End::Kind::dropped, {}}; }
End closed() { return End{End::Kind::closed, {}}; }

// The base is https, or plain http to a loopback host (tests).
bool insecure_base(std::string_view base) {
    // The scheme is compared without regard to case. An empty base or another scheme matches
    // neither test and counts as insecure.
    if (base.size() >= 8 && ascii_iequals(base.substr(0, 8), "https://")) return false;
    const bool http = base.size() >= 7 && ascii_iequals(base.substr(0, 7), "http://");
    return !http || !app::is_loopback_host(app::url_host(base));
}

// The socket address is wss, or plain ws to a loopback host (tests).
bool acceptable_socket(std::string_view ws_url) {
    auto parsed = chat::parse_ws_url(ws_url);
    return parsed && (parsed->tls || app::is_loopback_host(parsed->host));
}

// The registration and its reply: the socket address, or the session's end.
std::expected<std::string, End> register_with_hub(const engine::StreamerAccount& account, const std::string& secret,
                                                  std::stop_token stop) {
    // The base is read once, so the address checked is the address used. The check comes before
    // the request because the body carries the access token and the relay secret.
    const std::string base = hub_base_url();
    if (insecure_base(base)) return std::unexpected(failed("hub register failed: " + std::string(kInsecureHubText)));
    const json body{{"accessToken", account.access_token},
                    {"handle", account.login},
                    {"platform", account.platform},
                    {"relaySecret", secret}};
    // Invalid UTF-8 in a field is replaced when the body is written; the default handler would
    // throw instead.
    auto reply = app::proxied_post(base + "/hub/register")
                     .header("content-type", "application/json")
                     .body(body.dump(-1, ' ', false, json::error_handler_t::replace))
                     .timeout(kHubRegisterTimeout)
                     .max_body(kRegisterReplyCap)
                     .stop_on(std::move(stop))
                     .send();
    if (!reply) {
        const std::string what = reply.error().text();
        return std::unexpected(failed((reply.error().after_head ? "hub register bad response: "
                                                                : "hub register failed: ") +
                                      what));
    }
    auto parsed = parse_json_strict(reply->body);
    if (!parsed) return std::unexpected(failed("hub register bad response: " + parsed.error()));
    const json& answer = *parsed;
    // Gives null for a missing key and for a reply that is not an object, so an array or a bare
    // string ends as a rejected registration. The pointer leads into the parsed reply and is valid
    // only while that lives.
    auto field = [&](std::string_view key) -> const json* {
        if (!answer.is_object()) return nullptr;
        auto it = answer.find(key);
        return it == answer.end() ? nullptr : &*it;
    };
    const json* ok = field("ok");
    // Only the boolean true is an acceptance; 1 or "true" falls through to the error branch.
    if (ok != nullptr && ok->is_boolean() && ok->get<bool>()) {
        const json* ws_url = field("wsUrl");
        if (ws_url == nullptr || !ws_url->is_string()) return std::unexpected(failed("hub registration missing wsUrl"));
        return ws_url->get<std::string>();
    }
    const json* error = field("error");
    if (error != nullptr && error->is_string()) return std::unexpected(failed(error->get<std::string>()));
    return std::unexpected(failed("hub registration rejected"));
}

std::int64_t last_post_secs(app::App& app) {
    auto state = app.states().get<StreamingState>();
    return state ? static_cast<std::int64_t>(state->last_gsi_post.load()) : 0;
}

// No game-state post, or the latest is 12 s old or older.
bool game_quiet(app::App& app) {
    const std::int64_t last = last_post_secs(app);
    // In whole seconds this is the exact complement of the 11 s live limit: a post at 1000 is
    // still live at 1011 and quiet at 1012.
    return last <= 0 || unix_now_secs(app.clock()) - last >= kHubIdleAfterSecs;
}

// One connected session, run on the caller's thread. The app and the connection are held by
// reference and must outlive it. The send_ member captures this, so an instance must stay where it
// was built.
class HubSession {
public:
    HubSession(app::App& app, chat::WsConnection& conn, std::optional<obs::ObsChannel::Receiver> receiver)
        : app_(app), conn_(conn), receiver_(std::move(receiver)) {
        const auto now = app_.clock().now();
        last_match_send_ = now;
        last_ping_ = now;
        last_link_check_ = now;
        // Set one interval back so that the first run_due refreshes the page at once; the other
        // timers wait a full interval.
        last_refresh_ = now - kHubRefreshEvery;
        // A session that opens between matches starts idle and so does not send the idle pair for
        // a match it never showed.
        messages_.idle = game_quiet(app_);
    }

    End run() {
        for (;;) {
            // Draining comes before flushing, so a match state left pending by this pass's
            // broadcasts can go out in the same pass. Both come before the read, which may block
            // until its time-out.
            if (!drain()) return dropped();
            if (!flush()) return dropped();
            chat::WsEvent event = conn_.read();
            switch (event.kind) {
                case chat::WsEventKind::Text:
                    if (auto reply = handle_hub_incoming(app_, event.data); reply && !send(*reply)) return dropped();
                    break;
                case chat::WsEventKind::Close:
                case chat::WsEventKind::Failed:
                    return dropped();
                case chat::WsEventKind::Stopped:
                    // A requested stop leaves the socket open, so it is closed here and reported
                    // as a deliberate end.
                    conn_.close();
                    return closed();
                case chat::WsEventKind::Binary:
                case chat::WsEventKind::Ping:
                case chat::WsEventKind::Pong:
                case chat::WsEventKind::TimedOut:
                    break;
            }
            if (auto end = run_due()) return *end;
        }
    }

private:
    bool send(std::string_view text) { return conn_.send_text(text).has_value(); }

    // False means only that a send failed, which ends the session; an empty or closed channel is
    // no error.
    bool drain() {
        if (!receiver_) return true;
        // The bound keeps a steady stream of broadcasts from holding the loop away from the socket
        // and the timers.
        for (std::size_t i = 0; i < kDrainPerPass; ++i) {
            auto got = receiver_->try_receive();
            if (got.is_message()) {
                if (!relay_hub_broadcast(app_, *got.message, messages_, send_)) return false;
            } else if (got.is_closed()) {
                // Without the channel the session goes on, serving the viewers' frames and the
                // periodic work.
                receiver_.reset();
                return true;
            } else if (!got.is_lagged()) {
                // Nothing is waiting. A lag report does not come here: the loop goes on to the
                // messages that are still held.
                return true;
            }
        }
        return true;
    }

    bool flush() {
        if (!messages_.pending_match_state) return true;
        const auto now = app_.clock().now();
        // Match states are limited to one per 250 ms. One left pending 100 ms after the last send
        // waits for the first pass at or after 250 ms.
        if (now - last_match_send_ < kHubFlushEvery) return true;
        std::string text = std::move(*messages_.pending_match_state);
        messages_.pending_match_state.reset();
        last_match_send_ = now;
        return send(text);
    }

    // The periodic work that is due, after a frame as after a time-out.
    std::optional<End> run_due() {
        const auto now = app_.clock().now();
        // Checked first, so a link that is no longer wanted closes before anything more is sent in
        // this round.
        if (now - last_link_check_ >= kHubLinkCheckEvery) {
            last_link_check_ = now;
            if (!hub_link_wanted(app_)) {
                conn_.close();
                return closed();
            }
        }
        if (now - last_ping_ >= kHubPingEvery) {
            last_ping_ = now;
            if (!send(kHubPingText)) return dropped();
        }
        // The idle flag makes this a single step at the moment the game goes quiet, not a message
        // on every pass.
        if (!messages_.idle && game_quiet(app_)) {
            // A match state still pending would otherwise be flushed after the idle pair and bring
            // the finished match back.
            messages_.pending_match_state.reset();
            if (!send_hub_idle_pair(send_)) return dropped();
            messages_.last_roster_text = "[]";
            messages_.idle = true;
        }
        if (now - last_refresh_ >= kHubRefreshEvery) {
            last_refresh_ = now;
            if (!refresh_hub_page(app_, messages_, send_)) return dropped();
        }
        return std::nullopt;
    }

    app::App& app_;
    chat::WsConnection& conn_;
    // Empty when there is no overlay hub, and from the moment its channel closes.
    std::optional<obs::ObsChannel::Receiver> receiver_;
    // Carried between passes: the relay, the flush, the idle step and the page refresh all work on
    // this one record.
    HubMessageState messages_;
    // The sender the message builders write through.
    std::function<bool(std::string_view)> send_ = [this](std::string_view text) { return send(text); };
    Clock::Instant last_match_send_{};
    Clock::Instant last_ping_{};
    Clock::Instant last_link_check_{};
    Clock::Instant last_refresh_{};
};

}  // namespace

std::string hub_builtin_base() { return g_hub_base.get(); }
void set_hub_builtin_base(std::string base) { g_hub_base.set(std::move(base)); }

std::string hub_base_url() {
    std::string base(app::runtime_key(app::kHubUrlKey).value_or(""));
    if (base.empty()) base = hub_builtin_base();
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::chrono::seconds hub_backoff(std::uint32_t failures) {
    // Failures 1, 2 and 5 give 10, 20 and 160 s; from 6 on, 10 << 5 = 320 is cut to 300. Capping
    // the doublings also keeps the shift in range for huge counts, and 0 is treated as 1.
    const std::uint32_t doublings = std::min<std::uint32_t>(failures == 0 ? 0 : failures - 1, 5);
    return std::chrono::seconds{std::min<std::int64_t>(std::int64_t{10} << doublings, 300)};
}

void emit_hub_status(app::App& app, bool connected, std::optional<std::string> error) {
    auto state = app.states().get<StreamingState>();
    if (!state) return;
    // The exchange gives the old value in one step, so two callers reporting a connection at once
    // cannot both count it.
    const bool was = state->hub_link_connected.exchange(connected);
    // An error is told even when the state stays false, so each failed try in a row reaches the
    // front end.
    if (error || was != connected) {
        const json payload{{"connected", connected}, {"error", error ? json(*error) : json(nullptr)}};
        obs::emit_event_text(app, kHubStatusEvent, payload.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    if (!was && connected) app::track_event(app, "hub_connected");
}

HubSessionEnd run_hub_session(app::App& app, std::stop_token stop) {
    bool connected = false;
    return run_hub_session(app, std::move(stop), connected);
}

HubSessionEnd run_hub_session(app::App& app, std::stop_token stop, bool& connected) {
    connected = false;
    auto account = engine::primary_streamer_account(app);
    if (!account) return failed(std::string(kNoAccountText));
    auto secret = engine::hub_relay_secret_get_or_create(app);
    if (!secret) return failed(secret.error());

    // The stop token is passed as a copy because the connection below needs it too.
    auto ws_url = register_with_hub(*account, *secret, stop);
    if (!ws_url) return ws_url.error();
    if (!acceptable_socket(*ws_url)) return failed(std::string(kRelayUnreachableText));

    auto hub = app.states().get<obs::ObsHub>();
    chat::WsOptions options = chat::ws_options(app);
    options.stop = stop;
    // The shorter limit wins, so a read time-out already below 100 ms is kept. Without an overlay
    // hub there is nothing to relay and the usual time-out stays.
    if (hub) options.read_timeout = std::min(options.read_timeout, std::chrono::milliseconds{kHubSubscribedRead});
    // The secret is encoded so that characters such as "&" or "+" stay part of the value. The
    // address must not have a query of its own.
    auto conn = chat::ws_connect(*ws_url + "?secret=" + app::percent_encode(*secret), options);
    if (!conn) {
        // A stop during the connection attempt is a deliberate end, not an unreachable relay.
        if (stop.stop_requested()) return closed();
        return failed(std::string(kRelayUnreachableText));
    }
    connected = true;
    set_progress(app, [](HubLinkProgress& p) {
        // Starting from a fresh record clears the last failure and the retry time along with the
        // phase.
        p = HubLinkProgress{};
        p.phase = HubLinkProgress::Phase::connected;
    });
    emit_hub_status(app, true, std::nullopt);

    // The snapshot is the first message of the session; broadcasts are subscribed to only
    // afterwards, so no relayed one can precede it.
    if (!conn->send_text(build_hub_snapshot(app))) return dropped();
    // The page exists now: what was held back while it did not goes.
    post_held_hub_announcement(app);
    std::optional<obs::ObsChannel::Receiver> receiver;
    if (hub) receiver = hub->channel.subscribe();
    return HubSession(app, *conn, std::move(receiver)).run();
}

void run_hub_worker(app::App& app, std::stop_token stop) {
    std::uint32_t failures = 0;
    while (!stop.stop_requested()) {
        if (!hub_link_wanted(app)) {
            set_progress(app, [](HubLinkProgress& p) {
                p.phase = HubLinkProgress::Phase::idle;
                p.retry_at.reset();
            });
            emit_hub_status(app, false, std::nullopt);
            // The wait ends early only for a stop, so a hub that is switched on may take up to 15
            // s to be noticed.
            if (!app.clock().sleep_for(kHubWaitWhileUnwanted, stop)) return;
            continue;
        }
        set_progress(app, [](HubLinkProgress& p) {
            p.phase = HubLinkProgress::Phase::connecting;
            p.retry_at.reset();
        });
        bool connected = false;
        HubSessionEnd end = run_hub_session(app, stop, connected);
        // Tested before the kind of end, so a try cut short by shutdown is not recorded as a
        // failure.
        if (stop.stop_requested()) {
            emit_hub_status(app, false, std::nullopt);
            return;
        }
        // A session that connected ends the run of failures before it.
        if (connected) failures = 0;
        // Without a stop this means the session found the link unwanted. The loop asks again at
        // once, with no pause.
        if (end.kind == HubSessionEnd::Kind::closed) {
            failures = 0;
            set_progress(app, [](HubLinkProgress& p) { p.phase = HubLinkProgress::Phase::idle; });
            emit_hub_status(app, false, std::nullopt);
            continue;
        }
        // Held at the maximum, since wrapping to 0 would bring the pause back to 10 s.
        if (failures < std::numeric_limits<std::uint32_t>::max()) ++failures;
        const auto pause = hub_backoff(failures);
        const bool with_text = end.kind == HubSessionEnd::Kind::failed;
        set_progress(app, [&](HubLinkProgress& p) {
            p.phase = HubLinkProgress::Phase::waiting;
            // A drop has no text of its own: it says the link broke off.
            p.last_error = with_text ? end.message : std::string(kHubDroppedText);
            p.retry_at = unix_now_secs(app.clock()) + pause.count();
        });
        // A drop sends a null error here, although the progress has its general text. The message
        // is moved only now, after the progress took its copy.
        emit_hub_status(app, false, with_text ? std::optional(std::move(end.message)) : std::nullopt);
        if (!app.clock().sleep_for(pause, stop)) return;
    }
}

HubLinkProgress hub_link_progress(app::App& app) {
    auto slot = link_slot(app);
    std::lock_guard lock(slot->mu);
    return slot->value;
}

std::string_view hub_link_phase_name(HubLinkProgress::Phase phase) {
    switch (phase) {
        case HubLinkProgress::Phase::connecting: return "connecting";
        case HubLinkProgress::Phase::connected: return "connected";
        case HubLinkProgress::Phase::waiting: return "waiting";
        // Idle shares the return below the switch. With no default case, a compiler that warns
        // about unhandled enumerators can point out a new phase here.
        case HubLinkProgress::Phase::idle: break;
    }
    return "idle";
}

}  // namespace qivo::streaming::hub
