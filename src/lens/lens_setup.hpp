#pragma once
// The streaming PC's set-up page and who may have it. The page carries the
// lens token, so it is served to one address only, once, and only after the
// user allowed that address in the window: while the page is open, each
// device that asks is shown to the user ("10.0.0.7 asks for the lens
// link", with the short code its page shows, so the user can tell the
// device in front of them), the one allowed gets the page on its next
// request, and that closes the page again. The window shows who took it, and a new lens token
// takes the link back.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}

namespace qivo::lens {

class LensHub;

// How long the page stays open for the streaming PC once the user opens it.
inline constexpr std::chrono::seconds SETUP_ARM_SECONDS{900};
// Devices shown as asking at once, one place per address: a device keeps
// its place while it keeps asking (its page asks again every few seconds)
// and loses it SETUP_ASK_LASTS after its last ask; while every place is
// taken a new device waits for one, and nobody is pushed out. Devices the
// user refused are remembered while the page is open.
inline constexpr std::size_t kSetupMaxAsking = 32;
inline constexpr std::chrono::seconds SETUP_ASK_LASTS{15};
inline constexpr std::size_t kSetupMaxRefused = 16;

inline constexpr std::string_view kLensSetupEvent = "lens:setup";

// A device that asks for the page: its address and the code its page shows.
struct SetupAsker {
    std::string address;
    std::string code;
    bool operator==(const SetupAsker&) const = default;
};
constexpr auto json_record(const SetupAsker*) {
    using R = SetupAsker;
    return qivo::record("SetupAsker", qivo::field("address", &R::address), qivo::field("code", &R::code));
}

// What the window shows of the set-up page.
struct LensSetupStatus {
    bool open = false;
    // Seconds the page stays open, and how long it was opened for.
    std::int64_t seconds_left = 0;
    std::int64_t open_seconds = SETUP_ARM_SECONDS.count();
    // Addresses that asked for the page and wait for the user's answer.
    std::vector<SetupAsker> asking;
    // The address the user allowed, that has not fetched the page yet.
    std::optional<std::string> allowed;
    // The address the page went to, until a new lens token takes it back.
    std::optional<std::string> taken_by;
};
constexpr auto json_record(const LensSetupStatus*) {
    using R = LensSetupStatus;
    return qivo::record("LensSetupStatus", qivo::field("open", &R::open), qivo::field("secondsLeft", &R::seconds_left),
                        qivo::field("openSeconds", &R::open_seconds), qivo::field("asking", &R::asking),
                        qivo::field("allowed", &R::allowed), qivo::field("takenBy", &R::taken_by));
}

// What a request of /setup from one address gets.
enum class SetupAnswer {
    asleep,   // the page is not open (or the user refused this address)
    waiting,  // open: the user has not allowed this address (yet)
    serve,    // the address was allowed: the page, this once
};

class SetupGate {
public:
    bool open(Clock::Instant now) const;
    // Opens the page for SETUP_ARM_SECONDS from `now` (afresh: earlier asks
    // and answers are forgotten), or closes it.
    void arm(bool armed, Clock::Instant now);
    // A request of the page from `address`; `changed` tells whether the
    // window's view of it changed (a new ask, the page taken). While it
    // waits with a place on the list, `code` is the code shown beside it;
    // empty while every place is taken.
    SetupAnswer request(std::string_view address, Clock::Instant now, bool& changed, std::string& code);
    // The user's answer for an address that asks.
    Status answer(std::string_view address, bool allow, Clock::Instant now);
    // The link was taken back (a new lens token): nobody holds it now.
    void forget_taken();
    LensSetupStatus status(Clock::Instant now) const;

private:
    mutable std::mutex mu_;
    std::optional<Clock::Instant> until_;
    struct Ask {
        std::string address;
        std::string code;
        Clock::Instant last;
    };
    // Drops the asks that were not repeated in time; true when one was.
    bool forget_stale(Clock::Instant now);
    std::deque<Ask> asking_;
    std::deque<std::string> refused_;
    std::optional<std::string> allowed_;
    std::optional<std::string> taken_by_;
};

// The set-up page's state for the window, and "lens:setup" with it.
LensSetupStatus lens_setup_status(const LensHub& hub);
void emit_lens_setup(app::App& app, const LensHub& hub);

// GET /setup from `peer`: the helper page with the paste command for the
// address the user allowed (once), a page asking to wait for the user's
// answer, or the asleep page.
std::string serve_setup_request(app::App& app, LensHub& hub, std::string_view peer);

// Binds "lens_setup_status" and "lens_setup_answer".
void bind_lens_setup_commands(app::Dispatcher& d);

}  // namespace qivo::lens
