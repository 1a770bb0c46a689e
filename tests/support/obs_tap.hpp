#pragma once
// A subscriber of the overlay hub's channel that hands every message, as it
// is sent and on the sending thread, to a sink: overlay messages then line
// up with the other calls a test records, in the order they happened.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "streaming/engine/obs_hub.hpp"

namespace qivo::testing {

class ObsTap {
public:
    // `sink` gets each message text; a lag shows as "<lagged n>".
    ObsTap(streaming::obs::ObsHub& hub, std::function<void(const std::string&)> sink)
        : state_(std::make_shared<State>()) {
        state_->sink = std::move(sink);
        state_->receiver = hub.channel.subscribe();
        arm(state_);
    }
    ~ObsTap() {
        std::lock_guard lock(state_->mu);
        state_->receiver.cancel_wait();
        state_->receiver = {};
    }
    ObsTap(const ObsTap&) = delete;
    ObsTap& operator=(const ObsTap&) = delete;

private:
    struct State {
        std::recursive_mutex mu;
        streaming::obs::ObsChannel::Receiver receiver;
        std::function<void(const std::string&)> sink;
    };

    static void arm(const std::shared_ptr<State>& state) {
        std::weak_ptr<State> weak = state;
        state->receiver.on_ready([weak] {
            auto s = weak.lock();
            if (!s) return;
            std::lock_guard lock(s->mu);
            if (!s->receiver) return;
            for (;;) {
                auto got = s->receiver.try_receive();
                if (got.is_message()) s->sink(*got.message);
                else if (got.is_lagged()) s->sink("<lagged " + std::to_string(got.missed) + ">");
                else break;
            }
            arm(s);
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace qivo::testing
