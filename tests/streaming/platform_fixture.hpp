#pragma once
// The stored-accounts application with Twitch and Kick faked on 127.0.0.1:
// the program's platform bases point at the fakes for the test's length.
#include <string>

#include "accounts_fixture.hpp"
#include "support/scripted_service.hpp"

namespace qivo::streaming::engine {

class PlatformFixture : public AccountsFixture {
protected:
    // A JSON reply of `status`.
    static testing::Reply json_status(int status, std::string body,
                                      std::vector<std::pair<std::string, std::string>> headers = {}) {
        headers.emplace_back("Content-Type", "application/json");
        return testing::reply(status, std::move(body), std::move(headers));
    }

    testing::FakeTwitch twitch_;
    testing::FakeKick kick_;
};

}  // namespace qivo::streaming::engine
