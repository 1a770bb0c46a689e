#pragma once
// A usage-report service on 127.0.0.1 that an application reports to, and
// the usage events it has received so far.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/service_requests.hpp"
#include "core/token.hpp"
#include "support/loopback_server.hpp"

namespace qivo::testing {

struct UsageService {
    LoopbackHttpServer server{[](const SeenRequest&) { return reply(200, "{}"); }};

    // Points `app`'s service link at this server (its file goes to `dir`).
    UsageService(app::App& app, const std::filesystem::path& dir) {
        const auto file = dir / "service.json";
        std::ofstream(file) << nlohmann::json{{"apiBase", server.url()},
                                              {"signingKey", hex_encode(std::string(app::kSigningKeyBytes, 'k'))}}
                                   .dump();
        app::service_link(app).set_service_file(file);
    }

    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> out;
        for (const auto& r : server.requests())
            if (auto body = nlohmann::json::parse(r.body, nullptr, false); body.is_object() && body.contains("events"))
                for (const auto& e : body["events"]) out.push_back(e);
        return out;
    }
};

}  // namespace qivo::testing
