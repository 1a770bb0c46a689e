#pragma once
// The maker's GIF proxy on 127.0.0.1 (reached through the Kick token proxy's
// plain GET), on a port whose number holds no "429": an error text names the
// address, and a "429" anywhere in it reads as a rate limit.
#include <memory>
#include <string>
#include <vector>

#include "streaming/alerts/giphy_media.hpp"
#include "support/scripted_service.hpp"

namespace qivo::testing {

// A library item with its id, url, groups and media.
inline streaming::alerts::GiphyMediaItem gif_item(std::string id, std::string url,
                                                  std::vector<std::string> groups = {},
                                                  streaming::alerts::GiphyItemMedia media =
                                                      streaming::alerts::GiphyItemMedia::gif) {
    streaming::alerts::GiphyMediaItem item;
    item.id = std::move(id);
    item.url = std::move(url);
    item.group_ids = std::move(groups);
    item.media = media;
    return item;
}

class FakeGifProxy {
public:
    FakeGifProxy() {
        // A proxy with "429" in its port is dropped before the next one is
        // made: dropping it resets the program's proxy bases.
        for (;;) {
            proxy_ = std::make_unique<FakeKickProxy>();
            if (proxy_->a_base().find("429") == std::string::npos) break;
            proxy_.reset();
        }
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
