/*
 * Builds JSON game-state posts for a scripted match from one recorded post. match_posts walks the
 * rounds and keeps a running score, with own_side_won deciding each winner; a local lambda copies
 * the recorded post, overwrites its figures, lets the match's alter hook change it and appends it.
 * user_post makes a smaller post without the recording.
 */
#include "support/match_posts.hpp"

#include <filesystem>
#include <stdexcept>

#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace qivo::testing {

namespace {

using nlohmann::json;

// The user's own first post of the recorded match: every post is shaped
// like it.
const json& recorded_own_post() {
    // Read and parsed once, on the first call. If that throws, the static stays uninitialised and
    // the next call tries again.
    static const json post = [] {
        auto text = read_file(std::filesystem::path(QIVO_SOURCE_DIR) / "tests" / "game" / "data" / "gsi_sequence.json");
        if (!text) throw std::runtime_error("the recorded posts are missing");
        json first = json::parse(*text).at(0);
        // These blocks describe changes around the recorded moment and would not fit the rewritten
        // figures.
        first.erase("previously");
        first.erase("added");
        return first;
    }();
    return post;
}

}  // namespace

bool own_side_won(const PlayedMatch& match, int round) {
    // With 13 and 11 the user's side wins rounds 1 to 12 and round 24, and the other side wins 13
    // to 23.
    return round < match.own_rounds || round == match.own_rounds + match.other_rounds;
}

std::vector<json> match_posts(const PlayedMatch& match) {
    const int last = match.own_rounds + match.other_rounds;
    std::vector<json> posts;
    int own = 0, other = 0;
    // Replays the rounds that were not heard, so the first post has the right score: heard_after =
    // 14 with the default rounds starts at 12 to 2.
    for (int r = 1; r <= match.heard_after; ++r) (own_side_won(match, r) ? own : other) += 1;

    // One post: the map's phase, the rounds over and the score, the round's
    // phase (and winner), the user's round figures.
    auto post = [&](const std::string& map_phase, int rounds_over, int ct, int t, json round, int round_kills,
                    int round_hs, int round_dmg, int playing) {
        json p = recorded_own_post();
        p["auth"] = {{"token", match.token}};
        p["map"]["name"] = match.map;
        p["map"]["mode"] = match.mode;
        p["map"]["phase"] = map_phase;
        p["map"]["round"] = rounds_over;
        p["map"]["team_ct"]["score"] = ct;
        p["map"]["team_t"]["score"] = t;
        p["round"] = std::move(round);
        json& state = p["player"]["state"];
        state["round_kills"] = round_kills;
        state["round_killhs"] = round_hs;
        state["round_totaldmg"] = round_dmg;
        p["player"]["match_stats"] = {{"kills", rounds_over},
                                      {"assists", rounds_over / 4},
                                      {"deaths", rounds_over / 3},
                                      {"mvps", rounds_over / 5},
                                      {"score", 2 * rounds_over}};
        // Runs after all the figures are set, so its changes are the ones that stay.
        if (match.alter) match.alter(p, playing);
        posts.push_back(std::move(p));
    };

    if (match.heard_after == 0) post("warmup", 0, 0, 0, json::object(), 0, 0, 0, 1);
    // Three posts for each round but the last, which has four with the final score. The default
    // match gives 1 + 23 * 3 + 4 = 74 posts.
    for (int r = match.heard_after + 1; r <= last; ++r) {
        const int before = r - 1;
        post("live", before, own, other, {{"phase", "freezetime"}}, 0, 0, 0, r);
        post("live", before, own, other, {{"phase", "live"}}, 0, 0, 0, r);
        const bool won = own_side_won(match, r);
        json over = {{"phase", "over"}};
        // The default match's last "over" block names CT, since own_side_won gives round 24 to the
        // user.
        if (r < last || match.last_round_names_winner) over["win_team"] = won ? "CT" : "T";
        const int hs = r % 2 == 0 ? 1 : 0;
        if (r < last) {
            (won ? own : other) += 1;
            post("live", r, own, other, over, 1, hs, 100, r);
            continue;
        }
        // The last round: "gameover" at the score before it, then the final
        // score.
        post("gameover", r, own, other, over, 1, hs, 100, r);
        (won ? own : other) += 1;
        // For 13 to 11 the two "gameover" posts show 12 to 11, then 13 to 11.
        if (match.final_score_post) post("gameover", r, own, other, over, 1, hs, 100, r);
    }
    return posts;
}

nlohmann::json user_post(const std::string& self, const std::string& map, const std::string& phase, int round,
                         int ct, int t, const nlohmann::json& round_block) {
    // The double braces matter: the JSON library turns a list of name and value pairs into an
    // object, while a single {"score", ct} would become an array.
    return {{"provider", {{"steamid", self}}},
            {"map", {{"mode", "premier"}, {"name", map}, {"phase", phase}, {"round", round},
                     {"team_ct", {{"score", ct}}}, {"team_t", {{"score", t}}}}},
            {"round", round_block},
            {"player", {{"steamid", self}, {"team", "CT"},
                        {"state", {{"round_totaldmg", 100}, {"round_killhs", 1}}},
                        {"match_stats", {{"kills", 10 + round}, {"deaths", 5}, {"assists", 2}, {"mvps", 1}, {"score", 30}}}}}};
}

}  // namespace qivo::testing
