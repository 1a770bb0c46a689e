// Stand-in until the streaming accounts are stored: it notes its call and
// answers the accounts a test scripts (a JSON array of account records),
// else none, so the usage report leaves its account list out.
#include "streaming/engine/telemetry_accounts.hpp"

#include "app/stand_in_calls.hpp"

namespace qivo::streaming::engine {

std::optional<std::vector<TelemetryAccount>> telemetry_accounts(app::App& app) {
    app::note_stand_in(app, "telemetry_accounts");
    auto answer = app::stand_in_answer(app, "telemetry_accounts");
    if (!answer) return std::nullopt;
    auto accounts = read_json_text<std::vector<TelemetryAccount>>(*answer);
    if (!accounts) return std::nullopt;
    return std::move(*accounts);
}

}  // namespace qivo::streaming::engine
