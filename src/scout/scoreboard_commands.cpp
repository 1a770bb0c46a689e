/*
 * Serves three front-end requests, with each handler bound by name on the dispatcher. The live
 * rating is read from app state alone, the test scan runs a capture and a reading pass of its own,
 * and the rescan only triggers the roster's restart and answers null.
 */
#include "scout/scoreboard_commands.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "stats/live_rating.hpp"
#include "scout/roster.hpp"
#include "scout/scoreboard_pass.hpp"

namespace qivo::scout {

std::string scoreboard_live_rating(app::App& app) {
    stats::LiveRatingSnapshot snap;
    // With no live rating state stored, the default-constructed snapshot is what gets reported.
    if (auto state = app.states().get<stats::LiveRatingState>()) snap = stats::live_rating_snapshot(*state);
    nlohmann::ordered_json out;
    out["rating"] = snap.rating ? nlohmann::ordered_json(*snap.rating) : nlohmann::ordered_json();
    out["confidence"] = snap.confidence;
    out["map"] = snap.map;
    return out.dump();
}

Result<std::string> scoreboard_test_scan(app::App& app) {
    const auto pictures = capture_scoreboard_burst(app, [] { return true; });
    const auto record = scoreboard_ocr_pass(app, pictures, /*write_debug=*/true, /*count_attempt=*/false);
    // The pass writes no JSON when the burst is empty or no picture was readable, so the text is
    // also saved here.
    auto text = scoreboard_debug_text(record);
    if (!text) return text;
    (void)save_scoreboard_json(*text);
    return text;
}

void bind_scoreboard_commands(app::Dispatcher& d) {
    d.bind("scoreboard_live_rating", [](app::CallContext& c) -> app::Reply {
        return app::Answer::raw(scoreboard_live_rating(c.app()));
    });
    d.bind("scoreboard_test_scan", [](app::CallContext& c) -> app::Reply {
        auto text = scoreboard_test_scan(c.app());
        if (!text) return fail(text.error());
        return app::Answer::text(*text);
    });
    d.bind("scoreboard_rescan", [](app::CallContext& c) -> app::Reply {
        scoreboard_rescan(c.app());
        return app::Answer::null();
    });
}

}  // namespace qivo::scout
