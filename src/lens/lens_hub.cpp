#include "lens/lens_hub.hpp"

#include "app/app.hpp"
#include "app/remote_config.hpp"

namespace qivo::lens {

std::shared_ptr<LensHub> load_lens_hub(app::App& app) {
    auto hub = std::make_shared<LensHub>();
    app.states().put(hub);
    return hub;
}

// The lens pages come with the lens hub itself.
game::Router lens_routes(app::App&, std::shared_ptr<LensHub>) {
    return game::not_available_routes(
        {"/lens", "/lens/ws", "/lens/idle", "/lens/view", "/lens/bridge", "/setup", "/lens/snapapi/*method"},
        "the lens pages are not available");
}

std::optional<LensConsent> LensHub::consent() const {
    std::lock_guard lock(mu_);
    return consent_;
}

void LensHub::set_consent(std::optional<LensConsent> consent) {
    std::lock_guard lock(mu_);
    consent_ = std::move(consent);
}

void LensHub::send_config(LensConfigPush push) {
    std::lock_guard lock(mu_);
    // Only the latest messages matter to a page; older ones are let go.
    if (sent_.size() >= kKeptConfigs) sent_.erase(sent_.begin());
    sent_.push_back(std::move(push));
}

std::vector<LensConfigPush> LensHub::sent_configs() const {
    std::lock_guard lock(mu_);
    return sent_;
}

std::optional<LensConsent> lens_consent(LensHub& hub) { return hub.consent(); }

void push_lens_config(LensHub& hub, const LensesConfig& config,
                      const std::optional<LensConsent>& consent) {
    LensConfigPush push;
    write_json_value(config, push.conf);
    if (auto token = app::runtime_key(app::kCameraKitTokenKey)) push.token = std::string(*token);
    push.consent = consent;
    push.paused = config.camera_paused;
    hub.send_config(std::move(push));
}

}  // namespace qivo::lens
