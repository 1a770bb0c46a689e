#pragma once
// The stored-accounts application with the stand-ins' calls recorded and the
// commands bound as in the program.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "accounts_fixture.hpp"
#include "app/dispatcher.hpp"
#include "streaming/engine/chat_queue.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "support/obs_tap.hpp"
#include "program/command_bindings.hpp"

namespace qivo::streaming::engine {

class EngineFixture : public AccountsFixture {
protected:
    EngineFixture() {
        app_.states().put(obs_hub_);
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
    }

    // "ok <json>" or the failure text, as the front end would see it.
    std::string call(const std::string& name, const std::string& args_json = "{}") {
        auto a = shell_.invoke(name, args_json);
        return a.ok ? "ok " + a.json : a.text();
    }

    // The payloads of `event`, in order.
    std::vector<std::string> payloads(std::string_view event) {
        std::vector<std::string> out;
        for (const auto& e : shell_.events())
            if (e.event == event) out.push_back(e.payload);
        return out;
    }

    // One queued chat line as [text, event, platform, sender, attempts].
    static std::string line_text(const bot::OutgoingChatMessage& line) {
        return nlohmann::json::array({line.text, line.event ? nlohmann::json(*line.event) : nlohmann::json(),
                                      config::platform_id_name(line.platform),
                                      line.sender == config::SenderIdentity::bot ? "bot" : "streamer", line.attempts})
            .dump();
    }
    // The lines in the outgoing chat queue, oldest first.
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (const auto& line : state_->chat_queue->lines()) out.push_back(line_text(line));
        return out;
    }
    // The same, taking them out of the queue.
    std::vector<std::string> take_queued() {
        std::vector<std::string> out;
        while (auto line = state_->chat_queue->take_due(clock_)) out.push_back(line_text(*line));
        return out;
    }

    // The overlay messages a listening page received, in order.
    std::vector<std::string> overlay() {
        std::lock_guard lock(*overlay_mu_);
        return *overlay_;
    }

    std::shared_ptr<app::Dispatcher> dispatcher_;
    std::shared_ptr<obs::ObsHub> obs_hub_ = std::make_shared<obs::ObsHub>("0123456789abcdef0123456789abcdef", true, true, false);
    std::shared_ptr<std::mutex> overlay_mu_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> overlay_ = std::make_shared<std::vector<std::string>>();
    // Reset it to leave the hub without a listening page.
    std::optional<testing::ObsTap> overlay_tap_{std::in_place, *obs_hub_,
                                                [mu = overlay_mu_, out = overlay_](const std::string& text) {
                                                    std::lock_guard lock(*mu);
                                                    out->push_back(text);
                                                }};
};

}  // namespace qivo::streaming::engine
