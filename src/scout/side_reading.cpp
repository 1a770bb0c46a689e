/*
 * Works out each player's side from the height of the names read off the scoreboard. For one
 * frame, read_frame pairs personas with text lines, sorts the pairs from top to bottom, splits
 * them at the widest gap and gives one block the user's team and the other the opposite one. Too
 * few pairs or no clear split yields an empty reading, which read_side_assignment passes over when
 * another frame has names.
 */
#include "scout/side_reading.hpp"

#include <algorithm>

#include "scout/rating_text.hpp"
#include "scout/scoreboard_numbers.hpp"

namespace qivo::scout {

namespace {

constexpr float kMinNameScore = 0.55f;
constexpr std::size_t kMinMatches = 4;
constexpr std::size_t kTeamSize = 5;

struct Match {
    std::size_t persona;
    float y;
};

SideReading read_frame(const std::vector<OcrLine>& lines, const std::vector<OcrPersona>& personas,
                       std::string_view own_team, std::optional<std::string_view> own_name) {
    struct Candidate {
        std::size_t persona, line;
        float score;
    };
    std::vector<Candidate> candidates;
    for (std::size_t p = 0; p < personas.size(); ++p)
        for (std::size_t l = 0; l < lines.size(); ++l) {
            // A line that parses as a rating is kept out, so that it cannot be taken for a
            // player's name.
            if (parse_rating_text(lines[l].text)) continue;
            const float score = name_similarity(personas[p].persona, lines[l].text).score;
            if (score >= kMinNameScore) candidates.push_back({p, l, score});
        }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<bool> persona_done(personas.size(), false), line_taken(lines.size(), false);
    std::vector<Match> matches;
    for (const auto& c : candidates) {
        if (persona_done[c.persona] || line_taken[c.line]) continue;
        persona_done[c.persona] = true;
        line_taken[c.line] = true;
        matches.push_back({c.persona, lines[c.line].center_y});
    }
    if (matches.size() < kMinMatches) return {};
    const auto names = static_cast<std::size_t>(
        std::count_if(matches.begin(), matches.end(), [&](const Match& m) { return !personas[m.persona].is_self; }));
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.y < b.y; });

    std::optional<float> own_y;
    for (const auto& m : matches)
        if (personas[m.persona].is_self) {
            own_y = m.y;
            break;
        }
    // If the user's persona was not matched, the name known from the game is tried on the lines
    // that no persona took.
    if (!own_y && own_name) {
        float best = kMinNameScore;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (line_taken[l]) continue;
            const float score = name_similarity(*own_name, lines[l].text).score;
            if (score > best) {
                best = score;
                own_y = lines[l].center_y;
            }
        }
    }

    std::vector<float> ys;
    ys.reserve(matches.size());
    for (const auto& m : matches) ys.push_back(m.y);
    const auto g = gaps(ys);
    const auto largest = largest_gap(g);
    const float m = *median(g);
    const std::size_t above = largest->index + 1;
    // Rows at 10, 20, 30, 60 and 70 have gaps 10, 10, 30 and 10 with a median of 10. The widest,
    // 30, passes 10 * 1.8 + 1 = 19, so three rows stand above and two below. More than five on
    // either side is refused.
    if (largest->value < m * 1.8f + 1 || above > kTeamSize || matches.size() - above > kTeamSize) return {};

    const std::string own(own_team);
    const std::string other = own_team == "CT" ? "T" : "CT";
    // When the user's row is not found, the upper block is taken as the user's team.
    const bool own_above = !own_y || *own_y < ys[above];
    SideReading out;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const auto& persona = personas[matches[i].persona];
        if (persona.is_self) continue;
        out.resolved.push_back({persona.steam_id64, (i < above) == own_above ? own : other, std::nullopt});
    }
    out.sides = out.resolved.size();
    out.names = names;
    return out;
}

}  // namespace

SideReading read_side_assignment(std::span<const std::vector<OcrLine>> frames, const std::vector<OcrPersona>& personas,
                                 std::string_view own_team, std::optional<std::string_view> own_name) {
    SideReading chosen;
    for (const auto& lines : frames) {
        SideReading reading = read_frame(lines, personas, own_team, own_name);
        if (reading.names >= chosen.names) chosen = std::move(reading);
    }
    return chosen;
}

}  // namespace qivo::scout
