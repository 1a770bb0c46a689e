#pragma once
// The maker's GIF proxy on 127.0.0.1 (reached through the Kick token proxy's
// plain GET).
#include <memory>
#include <string>
#include <vector>

#include "streaming/config/giphy_media.hpp"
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
    FakeGifProxy() : proxy_(std::make_unique<FakeKickProxy>()) { proxy_->close_b(); }

    ScriptedService& service() { return proxy_->a; }
    // The proxy's paths under `prefix` from now on.
    void under(const std::string& prefix) { proxy_->a_under(prefix); }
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
