#include "lens/lens_setup.hpp"

#include <algorithm>
#include <iostream>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "game/gsi_shared.hpp"
#include "lens/lens_bridge.hpp"
#include "lens/lens_hub.hpp"

namespace qivo::lens {

namespace {

bool holds(const std::deque<std::string>& list, std::string_view address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}

void drop(std::deque<std::string>& list, std::string_view address) {
    list.erase(std::remove(list.begin(), list.end(), address), list.end());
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
    asking_.clear();
    refused_.clear();
    allowed_.reset();
}

SetupAnswer SetupGate::request(std::string_view address, Clock::Instant now, bool& changed) {
    changed = false;
    std::lock_guard lock(mu_);
    if (!until_ || now >= *until_) return SetupAnswer::asleep;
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
    if (!holds(asking_, address)) {
        asking_.emplace_back(address);
        while (asking_.size() > kSetupMaxAsking) asking_.pop_front();
        changed = true;
    }
    return SetupAnswer::waiting;
}

Status SetupGate::answer(std::string_view address, bool allow, Clock::Instant now) {
    std::lock_guard lock(mu_);
    if (!until_ || now >= *until_)
        return fail("The set-up page is closed now. Open it again, then reload it on the streaming PC.");
    if (!holds(asking_, address))
        return fail("That device no longer asks for the link. Reload the set-up page on the streaming PC.");
    drop(asking_, address);
    if (allow) {
        allowed_ = std::string(address);
    } else {
        if (allowed_ && *allowed_ == address) allowed_.reset();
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
    out.taken_by = taken_by_;
    if (!until_ || now >= *until_) return out;
    out.open = true;
    const auto left = std::chrono::ceil<std::chrono::seconds>(*until_ - now);
    out.seconds_left = left.count();
    out.asking.assign(asking_.begin(), asking_.end());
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
    const SetupAnswer answer = hub.setup_gate.request(peer, hub.clock().now(), changed);
    if (changed) emit_lens_setup(app, hub);
    switch (answer) {
        case SetupAnswer::serve: {
            std::cerr << "Qivo lens bridge: /setup helper page served (streaming-PC setup)\n";
            auto gsi = app.states().get<game::GsiShared>();
            return build_setup_page(*command, bridge_undo_command(gsi ? gsi->port.load() : 0));
        }
        case SetupAnswer::waiting: return build_setup_waiting_page(peer);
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
        emit_lens_setup(c.app(), **hub);
        return app::to_reply(done);
    });
}

}  // namespace qivo::lens
