#pragma once
// The maker's GIF proxy on 127.0.0.1 (reached through the Kick token proxy's
// plain GET), on a port whose number holds no "429": an error text names the
// address, and a "429" anywhere in it reads as a rate limit.
#include <memory>
#include <string>

#include "support/scripted_service.hpp"

namespace qivo::testing {

class FakeGifProxy {
public:
    FakeGifProxy() {
        do {
            proxy_ = std::make_unique<FakeKickProxy>();
        } while (proxy_->a_base().find("429") != std::string::npos);
        proxy_->close_b();
    }

    ScriptedService& service() { return proxy_->a; }
    // The targets asked so far, in order.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : proxy_->a.requests()) out.push_back(r.target);
        return out;
    }
    void hits(std::string body) { proxy_->a.on("GET", "/giphy/search", reply(200, std::move(body))); }

private:
    std::unique_ptr<FakeKickProxy> proxy_;
};

}  // namespace qivo::testing
