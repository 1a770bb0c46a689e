#pragma once
// The highlight log: one JSON line per multi-kill level reached in a round
// (triple, quad, ace) and per moment the user marks by hand, appended to
// highlights.jsonl in the application data folder.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}

namespace qivo::game {

struct GsiShared;

inline constexpr std::string_view kHighlightsFile = "highlights.jsonl";

// One line of highlights.jsonl.
struct HighlightRecord {
    std::int64_t ts = 0;  // Unix seconds when written
    std::string map;
    std::int64_t round = 0;
    std::string situation;  // "triple", "quad", "ace" or "manual"
    std::int64_t kills = 0;
    bool manual = false;
};
constexpr auto json_record(const HighlightRecord*) {
    using R = HighlightRecord;
    return qivo::record("HighlightRecord", qivo::required("ts", &R::ts), qivo::required("map", &R::map),
                        qivo::required("round", &R::round), qivo::required("situation", &R::situation),
                        qivo::required("kills", &R::kills), qivo::required("manual", &R::manual));
}

// The `highlight:saved` payload.
struct HighlightSavedPayload {
    std::int64_t killCount = 0;
    std::string situation;
    std::string map;
};
constexpr auto json_record(const HighlightSavedPayload*) {
    using R = HighlightSavedPayload;
    return qivo::record("HighlightSavedPayload", qivo::required("killCount", &R::killCount),
                        qivo::required("situation", &R::situation), qivo::required("map", &R::map));
}

// The best kill level already recorded in the current round (0, 3, 4 or 5).
struct HighlightState {
    std::mutex mu;
    std::int64_t best = 0;
};

// Writes one record {"ts","map","round","situation","kills","manual"} and,
// when the write succeeded, emits `highlight:saved`. Failures go to standard
// error only.
void append_highlight(app::App& app, std::string_view map, std::int64_t round, std::string_view situation,
                      std::int64_t kills, bool manual);

// The round's kill count rose to `round_kills`: records the next level
// reached (3 "triple", 4 "quad", 5 or more "ace"), once per level per round,
// and runs the multi-kill hooks with its trigger ("triple_kill",
// "quad_kill", "ace"), even when the line could not be written.
void highlight_on_round_kills(app::App& app, std::int64_t round_kills, const nlohmann::json& state);

// A new round (freeze time): the best level goes back to 0.
void reset_round_highlight(app::App& app);

// Command: the folder that holds highlights.jsonl, as text (not created).
Result<std::string> highlight_get_folder(app::App& app);

// Command: a manual highlight from the latest game state.
void highlight_log_manual(app::App& app, GsiShared& gsi);

// Binds `highlight_get_folder` and `highlight_log_manual`.
void bind_highlight_commands(app::Dispatcher& dispatcher);

}  // namespace qivo::game
