/*
 * Builds the document in memory from three loops, one per list, and joins them under their keys at
 * the end. The content depends only on the loop counters, so each call gives an equal document.
 */
#pragma once
// A large stored streaming document for benchmarks: 100 rules, 200 chat
// commands (150 names, written with "!" and capitals, as a user might) and
// 50 GIF commands, the commands switched on.
#include <string>

#include <nlohmann/json.hpp>

namespace qivo::testing {

inline nlohmann::json large_streaming_document() {
    using nlohmann::json;
    json rules = json::array();
    for (int i = 0; i < 100; ++i)
        rules.push_back({{"id", "rule-" + std::to_string(i)},
                         {"event", "ace"},
                         {"messageTemplate", "{streamer} just hit a {situation} with the {weapon} on {map}!"},
                         {"messageVariants", {"What a round: {kills} kills", "GG {streamer}, K/D {kd}"}},
                         {"platforms", {"twitch", "kick"}},
                         {"enabled", true},
                         {"cooldownSeconds", 30},
                         {"conditions", {{{"field", "kills"}, {"op", "gte"}, {"value", "3"}}}}});
    json commands = json::array();
    // Ids are unique but names wrap at 150: cmd-0 and cmd-150 are both "!Command_0", so 50 names
    // occur twice.
    for (int i = 0; i < 200; ++i)
        commands.push_back({{"id", "cmd-" + std::to_string(i)},
                            {"name", "!Command_" + std::to_string(i % 150)},
                            {"responseTemplate", " !Hello {user}, this is command " + std::to_string(i)}});
    json gifs = json::array();
    for (int i = 0; i < 50; ++i)
        gifs.push_back({{"id", "gif-" + std::to_string(i)}, {"enabled", true}, {"trigger", "gif" + std::to_string(i)}});
    // In nlohmann::json a braced list of pairs that each start with a string becomes an object;
    // other lists become arrays.
    return {{"rules", rules}, {"commands", {{"enabled", true}, {"list", commands}}}, {"giphy", {{"commands", gifs}}}};
}

}  // namespace qivo::testing
