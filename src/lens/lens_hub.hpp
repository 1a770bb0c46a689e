#pragma once
// The lens hub: its shared state and its routes on the local server. The
// state holds the stored Camera Kit consent and the "config" messages sent
// to every connected lens page (the latest ones kept, so that what the pages receive can be
// checked without a page).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/http_router.hpp"
#include "lens/lenses_config.hpp"

namespace qivo::app {
class App;
}

namespace qivo::lens {

struct LensConsent {
    std::string content_hash;
    std::int64_t accepted_at = 0;

    bool operator==(const LensConsent&) const = default;
};

// One "config" message as sent to the connected lens pages.
struct LensConfigPush {
    json conf;  // the lens settings in their value form
    std::optional<std::string> token;  // the hosted Camera Kit token at that moment
    std::optional<LensConsent> consent;
    bool paused = false;
};

class LensHub {
public:
    std::optional<LensConsent> consent() const;
    void set_consent(std::optional<LensConsent> consent);

    void send_config(LensConfigPush push);
    std::vector<LensConfigPush> sent_configs() const;

    static constexpr std::size_t kKeptConfigs = 64;

private:
    mutable std::mutex mu_;
    std::optional<LensConsent> consent_;
    std::vector<LensConfigPush> sent_;
};

std::shared_ptr<LensHub> load_lens_hub(app::App& app);
// "/lens", "/lens/ws", "/lens/idle", "/lens/view", "/lens/bridge", "/setup",
// "/lens/snapapi/*method".
game::Router lens_routes(app::App& app, std::shared_ptr<LensHub> hub);

// A copy of the stored Camera Kit consent, or nothing.
std::optional<LensConsent> lens_consent(LensHub& hub);

// Sends the lens configuration, the current hosted Camera Kit token (looked
// up now), the consent and the paused state to every connected lens page.
void push_lens_config(LensHub& hub, const LensesConfig& config,
                      const std::optional<LensConsent>& consent);

}  // namespace qivo::lens
