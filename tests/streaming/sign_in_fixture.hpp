#pragma once
// The stored-accounts application with the commands bound, Twitch and the
// Kick token proxy faked on 127.0.0.1, and the usage reports sent to a peer
// of their own.
#include <string>

#include "engine_fixture.hpp"
#include "relay_fixture.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::engine {

class SignInFixture : public EngineFixture {
protected:
    SignInFixture() { usage_.attach(app_, tmp_.path()); }
    ~SignInFixture() override { app_.shutdown(); }  // background reports end before the peers go

    static testing::Reply json_reply(int status, std::string body) {
        return testing::reply(status, std::move(body), {{"Content-Type", "application/json"}});
    }

    testing::FakeTwitch twitch_;
    testing::FakeKickProxy proxy_;
    UsageReportPeer usage_;
};

}  // namespace qivo::streaming::engine
