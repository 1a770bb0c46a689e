#pragma once
// A 200 reply carrying a JSON document, for the loopback fakes of web services.
#include <nlohmann/json.hpp>

#include "support/loopback_server.hpp"

namespace qivo::testing {

inline Reply json_reply(const nlohmann::json& j) {
    return reply(200, j.dump(), {{"Content-Type", "application/json"}});
}

}  // namespace qivo::testing
