#pragma once
// The lens hub's shared state as the rest of the program reaches it: the
// stored Camera Kit consent and the "config" message sent to every connected
// lens page. The hub keeps what it sent so that the pages' side can be
// checked without a page.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "streaming/engine/effective_config.hpp"

namespace qivo::lens {

struct LensConsent {
    std::string content_hash;
    std::int64_t accepted_at = 0;

    bool operator==(const LensConsent&) const = default;
};

// One "config" message as sent to the connected lens pages.
struct LensConfigPush {
    std::string lenses_json;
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

private:
    mutable std::mutex mu_;
    std::optional<LensConsent> consent_;
    std::vector<LensConfigPush> sent_;
};

// A copy of the stored Camera Kit consent, or nothing.
std::optional<LensConsent> lens_consent(LensHub& hub);

// Sends the lens configuration, the current hosted Camera Kit token (looked
// up now), the consent and the paused state to every connected lens page.
void push_lens_config(LensHub& hub, const streaming::engine::LensesConfig& config,
                      const std::optional<LensConsent>& consent);

}  // namespace qivo::lens
