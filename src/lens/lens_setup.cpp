/*
 * Decides which one address may collect the set-up page, and keeps the window informed of it. A
 * request goes through serve_setup_request to the hub's SetupGate, which lists the asker; the
 * user's verdict comes in through the "lens_setup_answer" command, and the allowed address
 * collects the page on its next request. The gate's state sits behind one mutex, and callers pass
 * in the time, read from the hub's clock. Events are emitted after a gate call has returned,
 * because building the status takes that same mutex again.
 */
#include "lens/lens_setup.hpp"

#include <algorithm>
#include <iostream>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/token.hpp"
#include "game/gsi_shared.hpp"
#include "lens/lens_bridge.hpp"
#include "lens/lens_hub.hpp"

namespace qivo::lens {

namespace {

bool holds(const std::deque<std::string>& list, std::string_view address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}

// Four digits from the OS random source; none when it fails.
std::string new_setup_code() {
    auto bytes = random_bytes(2);
    if (!bytes) return {};
    // Two bytes give 0 to 65535, and the remainder brings that into 0 to 9999. Bytes 1 and 2 make
    // 258, which is padded below to "0258".
    const unsigned n = (static_cast<unsigned char>((*bytes)[0]) << 8 | static_cast<unsigned char>((*bytes)[1])) % 10000;
    std::string code = std::to_string(n);
    return std::string(4 - code.size(), '0') + code;
}

}  // namespace

bool SetupGate::open(Clock::Instant now) const {
    std::lock_guard lock(mu_);
    return until_ && now < *until_;
}

void SetupGate::arm(bool armed, Clock::Instant now) {
    std::lock_guard lock(mu_);
    if (armed) until_ = now + SETUP_ARM_SECONDS;
    else until_.reset();
    // Cleared on closing as well as on opening, so no verdict carries over into the next opening.
    // taken_by_ is left alone: the window can still show who holds the link.
    asking_.clear();
    refused_.clear();
    allowed_.reset();
}

// Takes no lock itself: the caller must already hold mu_, which cannot be locked twice by one
// thread. An ask exactly 15 seconds old is dropped, in line with the test in status().
bool SetupGate::forget_stale(Clock::Instant now) {
    const auto before = asking_.size();
    std::erase_if(asking_, [&](const Ask& a) { return now - a.last >= SETUP_ASK_LASTS; });
    return asking_.size() != before;
}

SetupAnswer SetupGate::request(std::string_view address, Clock::Instant now, bool& changed, std::string& code) {
    changed = false;
    code.clear();
    std::lock_guard lock(mu_);
    if (!until_ || now >= *until_) return SetupAnswer::asleep;
    // Done before the list is searched, so a device that comes back after its time ran out is
    // listed anew, with a new code.
    changed = forget_stale(now);
    if (allowed_ && *allowed_ == address) {
        // Served once: the page closes behind it.
        until_.reset();
        allowed_.reset();
        asking_.clear();
        refused_.clear();
        taken_by_ = std::string(address);
        changed = true;
        return SetupAnswer::serve;
    }
    if (holds(refused_, address)) return SetupAnswer::asleep;
    auto ask = std::find_if(asking_.begin(), asking_.end(), [&](const Ask& a) { return a.address == address; });
    if (ask != asking_.end()) {
        // Only the time is renewed. The code stays the same across repeated requests, so what the
        // device shows keeps matching the window.
        ask->last = now;
        code = ask->code;
        return SetupAnswer::waiting;
    }
    if (asking_.size() >= kSetupMaxAsking) return SetupAnswer::waiting;  // no place now: it asks again
    std::string fresh = new_setup_code();
    // Without a code the device is not listed; it is told to wait, and its next request tries
    // again.
    if (fresh.empty()) return SetupAnswer::waiting;
    asking_.push_back(Ask{std::string(address), fresh, now});
    code = std::move(fresh);
    changed = true;
    return SetupAnswer::waiting;
}

// Only an address still on the list can be answered. A second answer for the same ask, or one
// given after the device fell silent, is an error and grants nothing.
Status SetupGate::answer(std::string_view address, bool allow, Clock::Instant now) {
    std::lock_guard lock(mu_);
    if (!until_ || now >= *until_)
        return fail("The set-up page is closed now. Open it again, then reload it on the streaming PC.");
    forget_stale(now);
    auto ask = std::find_if(asking_.begin(), asking_.end(), [&](const Ask& a) { return a.address == address; });
    if (ask == asking_.end())
        return fail("That device no longer asks for the link. Reload the set-up page on the streaming PC.");
    asking_.erase(ask);
    if (allow) {
        // One allowance is pending at a time: allowing B before A has fetched the page replaces A,
        // whose next request is then a new ask. An allowance does not lapse with SETUP_ASK_LASTS
        // but holds until the page closes.
        allowed_ = std::string(address);
    } else {
        if (allowed_ && *allowed_ == address) allowed_.reset();
        // The seventeenth refusal pushes out the oldest one, and that device can then ask again.
        refused_.emplace_back(address);
        while (refused_.size() > kSetupMaxRefused) refused_.pop_front();
    }
    return {};
}

void SetupGate::forget_taken() {
    std::lock_guard lock(mu_);
    taken_by_.reset();
}

LensSetupStatus SetupGate::status(Clock::Instant now) const {
    std::lock_guard lock(mu_);
    LensSetupStatus out;
    // Filled in before the test for a closed page, as serving the page is what closes it.
    out.taken_by = taken_by_;
    if (!until_ || now >= *until_) return out;
    out.open = true;
    // Rounded up, so an open page never reports 0: with 0.2 seconds left it says 1.
    const auto left = std::chrono::ceil<std::chrono::seconds>(*until_ - now);
    out.seconds_left = left.count();
    // This method is const and cannot drop stale asks, so it leaves them out of the copy instead.
    for (const Ask& a : asking_)
        if (now - a.last < SETUP_ASK_LASTS) out.asking.push_back(SetupAsker{a.address, a.code});
    out.allowed = allowed_;
    return out;
}

LensSetupStatus lens_setup_status(const LensHub& hub) { return hub.setup_gate.status(hub.clock().now()); }

void emit_lens_setup(app::App& app, const LensHub& hub) {
    (void)app.shell().emit(kLensSetupEvent, write_json_text(lens_setup_status(hub)));
}

std::string serve_setup_request(app::App& app, LensHub& hub, std::string_view peer) {
    // Without this PC's address there is no command to give: nothing is
    // recorded for the asker either.
    auto command = setup_page_armed(hub) ? bridge_paste_command(app) : std::nullopt;
    if (!command) return lens_asleep_page();
    bool changed = false;
    std::string code;
    const SetupAnswer answer = hub.setup_gate.request(peer, hub.clock().now(), changed, code);
    if (changed) emit_lens_setup(app, hub);
    switch (answer) {
        case SetupAnswer::serve: {
            std::cerr << "Qivo lens bridge: /setup helper page served (streaming-PC setup)\n";
            auto gsi = app.states().get<game::GsiShared>();
            return build_setup_page(*command, bridge_undo_command(gsi ? gsi->port.load() : 0));
        }
        case SetupAnswer::waiting: return build_setup_waiting_page(peer, code);
        // A refused address gets the same page as one that comes while the set-up page is closed.
        case SetupAnswer::asleep: break;
    }
    return lens_asleep_page();
}

void bind_lens_setup_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("lens_setup_status", [](CallContext& c) -> Reply {
        auto hub = c.state<LensHub>();
        if (!hub) return fail(hub.error());
        return Answer::value(lens_setup_status(**hub));
    });
    d.bind("lens_setup_answer", [](CallContext& c) -> Reply {
        auto hub = c.state<LensHub>();
        if (!hub) return fail(hub.error());
        const auto address = c.arg<std::string>("address");
        auto done = (*hub)->setup_gate.answer(address, c.arg<bool>("allow"), (*hub)->clock().now());
        // Emitted even when the answer failed, since answer() may have dropped stale asks that the
        // window still shows.
        emit_lens_setup(c.app(), **hub);
        return app::to_reply(done);
    });
}

}  // namespace qivo::lens
