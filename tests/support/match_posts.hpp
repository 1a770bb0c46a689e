#pragma once
// The user's game-state posts of one whole match as the game sends them, in
// its order and in the shape of the recorded real posts
// (tests/game/data/gsi_sequence.json): each round's freeze time, live play
// and end with its winner, then "gameover" at the score before the last
// round and the final score one post later. A match may be heard only from
// a later round on (the program started or restarted while it was played),
// and any post's figures may be changed on the way.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qivo::testing {

struct PlayedMatch {
    std::string token;  // the game link's token
    std::string map = "de_nuke";
    std::string mode = "competitive";
    // The final score of the user's side (CT) and the other's. The user wins
    // rounds 1 to own_rounds - 1 and the last one; the others in between.
    int own_rounds = 13;
    int other_rounds = 11;
    // Rounds already over when the first post is heard (0: from warmup on).
    int heard_after = 0;
    // Whether the final score's post follows the first "gameover" post.
    bool final_score_post = true;
    // Whether the last round's end names its winner.
    bool last_round_names_winner = true;
    // Changes a post of round `round` (the round being played or just over).
    std::function<void(nlohmann::json& post, int round)> alter;
};

// In every round the user makes one kill, a head-shot in the even rounds,
// and deals 100 damage; the match's counters follow: kills = rounds over,
// deaths = rounds over / 3, assists = rounds over / 4, MVPs = rounds over / 5,
// score = 2 × rounds over.
std::vector<nlohmann::json> match_posts(const PlayedMatch& match);

// One post of the user `self` (on CT) on `map` in premier: the map's phase
// and round, the score as the game shows it and the round block; in the
// round 100 damage and one head-shot, in the match 10 + `round` kills.
nlohmann::json user_post(const std::string& self, const std::string& map, const std::string& phase, int round,
                         int ct, int t, const nlohmann::json& round_block = nlohmann::json::object());

// Whether the user's side won round `round` of `match`.
bool own_side_won(const PlayedMatch& match, int round);

}  // namespace qivo::testing
