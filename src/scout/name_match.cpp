/*
 * Pairs recognised text lines with roster personas by fuzzy name comparison, then accepts the
 * pairing only if its heights look like two teams. Lines are folded once and scored against each
 * persona, a greedy pass picks one-to-one pairs from the best score down, and the gaps between the
 * chosen heights decide the outcome. Score vectors run parallel to the input lines, so an index
 * means the same line throughout.
 */
#include "scout/name_match.hpp"

#include <algorithm>

#include "core/unicode.hpp"
#include "core/utf8_scan.hpp"
#include "scout/rating_text.hpp"
#include "scout/scoreboard_numbers.hpp"

namespace qivo::scout {

namespace {

constexpr float kMinScore = 0.55f;
constexpr std::size_t kMinPairs = 4;
constexpr std::size_t kMaxTeam = 5;

// For reference "marcus" and text "mrc" the common subsequence is 3 long, which gives contained =
// true and a score of 3/6 = 0.5. Equal strings score 1 but are not contained, since b must be
// strictly shorter. Either side empty gives (false, 0), which also keeps the division by the
// longer length valid.
NameSimilarity similarity(const std::u32string& a, const std::u32string& b) {
    if (a.empty() || b.empty()) return {};
    // Longest common subsequence over two rows of counters.
    std::vector<std::uint32_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
    for (char32_t ca : a) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = ca == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        // After the swap prev holds the finished row, which is why the result is read from prev
        // and not from cur. Column 0 is never written and stays 0 in both rows.
        std::swap(prev, cur);
    }
    const std::size_t lcs = prev[b.size()];
    return NameSimilarity{lcs == b.size() && b.size() < a.size(),
                          static_cast<float>(lcs) / static_cast<float>(std::max(a.size(), b.size()))};
}

// The folded texts of the lines, with nothing for a line that reads as a
// rating number.
std::vector<std::optional<std::u32string>> folded_lines(const std::vector<OcrLine>& lines) {
    std::vector<std::optional<std::u32string>> out;
    out.reserve(lines.size());
    for (const auto& line : lines) {
        // A rating line keeps an empty slot instead of being dropped, so positions still match
        // those of the input lines.
        if (parse_rating_text(line.text)) out.emplace_back();
        else out.emplace_back(fold_name(line.text));
    }
    return out;
}

std::vector<NameSimilarity> scores_against(const std::vector<std::optional<std::u32string>>& folded,
                                           const std::u32string& reference) {
    std::vector<NameSimilarity> out;
    out.reserve(folded.size());
    for (const auto& text : folded) out.push_back(text ? similarity(reference, *text) : NameSimilarity{});
    return out;
}

}  // namespace

std::string normalise_name(std::string_view text) {
    std::string out;
    for (char32_t c : fold_name(text)) utf8_append(out, c);
    return out;
}

NameSimilarity name_similarity(std::string_view reference, std::string_view text) {
    return similarity(fold_name(reference), fold_name(text));
}

std::vector<NameSimilarity> persona_line_scores(const std::vector<OcrLine>& lines, const OcrPersona& persona) {
    return scores_against(folded_lines(lines), fold_name(persona.persona));
}

std::optional<NameAssignment> match_lines_to_personas(const std::vector<OcrLine>& lines,
                                                      const std::vector<OcrPersona>& personas) {
    const auto folded = folded_lines(lines);
    std::vector<std::vector<NameSimilarity>> scores;
    scores.reserve(personas.size());
    // Counts, per line, how many personas contain it as a shorter fragment; the filter below needs
    // the totals over the whole roster, so scoring finishes before candidates are gathered.
    std::vector<std::size_t> contained_count(lines.size(), 0);
    for (const auto& persona : personas) {
        scores.push_back(scores_against(folded, fold_name(persona.persona)));
        for (std::size_t l = 0; l < lines.size(); ++l)
            if (scores.back()[l].contained) ++contained_count[l];
    }

    struct Candidate {
        std::size_t persona;
        std::size_t line;
        float score;
    };
    std::vector<Candidate> candidates;
    for (std::size_t p = 0; p < personas.size(); ++p)
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const auto& s = scores[p][l];
            // A fragment found in several names tells them apart from none.
            if (s.score >= kMinScore && !(s.contained && contained_count[l] != 1))
                candidates.push_back({p, l, s.score});
        }
    // Equal scores keep persona order, then line order, so the greedy pass gives the same result
    // for the same input.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    std::vector<bool> persona_taken(personas.size(), false), line_taken(lines.size(), false);
    NameAssignment pairs;
    for (const auto& c : candidates) {
        if (persona_taken[c.persona] || line_taken[c.line]) continue;
        persona_taken[c.persona] = line_taken[c.line] = true;
        pairs.emplace_back(c.persona, c.line);
    }
    // The dereferences of largest and med further down rely on this minimum number of heights.
    if (pairs.size() < kMinPairs) return std::nullopt;
    std::sort(pairs.begin(), pairs.end());  // persona order
    std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
        return lines[a.second].center_y < lines[b.second].center_y;
    });

    // Two teams: one clear space between the blocks, at most five above and
    // five below it.
    std::vector<float> ys;
    ys.reserve(pairs.size());
    for (const auto& [p, l] : pairs) ys.push_back(lines[l].center_y);
    const auto g = gaps(ys);
    const auto largest = largest_gap(g);
    const auto med = median(g);
    // A gap's index is that of the line above it. Heights 100, 130, 160, 260, 290 have gaps 30,
    // 30, 100, 30: the median is 30, the threshold 1.8 * 30 + 1 = 55, and the gap of 100 at index
    // 2 leaves three lines above and two below.
    const std::size_t above = largest->index + 1;
    if (!(largest->value >= 1.8f * *med + 1.0f) || above > kMaxTeam || pairs.size() - above > kMaxTeam)
        return std::nullopt;
    return pairs;
}

}  // namespace qivo::scout
