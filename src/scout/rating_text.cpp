/*
 * Turns text recognised on the scoreboard into ratings, a no-rating answer or a column position.
 * parse_rating_text splits the text at white space, folds the words to digits through
 * normalise_rating_token and then accepts the joined digits only by length and range.
 * rating_column_anchor uses that same test to choose the lines whose left edges count towards the
 * column. Nothing is stored between calls; text that does not fit gives an empty result or false.
 */
#include "scout/rating_text.hpp"

#include "core/text.hpp"
#include "core/utf8_scan.hpp"
#include "scout/scoreboard_numbers.hpp"

namespace qivo::scout {

namespace {
constexpr float kColumnReach = 90.0f;
}

std::optional<FoldedToken> normalise_rating_token(std::string_view word) {
    if (word.find('$') != std::string_view::npos) return std::nullopt;
    FoldedToken out;
    out.digits.reserve(word.size());
    for (char c : word) {
        if (c >= '0' && c <= '9') {
            out.digits += c;
            ++out.real_digits;
            continue;
        }
        switch (c) {
            case ',':
            case '.': break;
            case 'I':
            case 'i':
            case 'l': out.digits += '1'; break;
            case 'O':
            case 'o': out.digits += '0'; break;
            case 'Z':
            case 'z': out.digits += '2'; break;
            case 'S':
            case 's': out.digits += '5'; break;
            case 'B':
            case 'b': out.digits += '8'; break;
            case 'G':
            case 'g': out.digits += '6'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

std::optional<std::uint32_t> parse_rating_text(std::string_view text) {
    const auto words = split_ws(text);
    if (words.empty()) return std::nullopt;
    std::string digits;
    if (words.size() == 1) {
        auto token = normalise_rating_token(words[0]);
        // A lone word needs two true digits, because letters alone can fold into the range: "Solo"
        // would otherwise read as 5010.
        if (!token || token->real_digits < 2) return std::nullopt;
        digits = std::move(token->digits);
    } else {
        for (auto word : words) {
            auto token = normalise_rating_token(word);
            if (!token) return std::nullopt;
            // A number that recognition split in two is joined again, so "18," and "452" give
            // 18452.
            digits += token->digits;
            if (digits.size() > 5) return std::nullopt;
        }
    }
    if (digits.size() != 4 && digits.size() != 5) return std::nullopt;
    auto value = parse_integer<std::uint32_t>(digits);
    if (!value || *value < kMinRating || *value > kMaxRating) return std::nullopt;
    return value;
}

bool is_unranked_placeholder(std::string_view text) {
    bool any = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t ws = white_space_length_at(text, i)) {
            i += ws;
            continue;
        }
        const std::size_t len = utf8_sequence_length(text, i);
        // A length of 0 means the bytes form no UTF-8 character; returning here also keeps the
        // loop from standing still on them.
        if (len == 0) return false;
        const char32_t c = utf8_decode(text, i, len);
        // The dashes, and what recognition makes of them in a small picture:
        // a low line, the other hyphens of Unicode.
        const bool dash = c == U'-' || c == U'~' || c == U'_' || (c >= U'\u2010' && c <= U'\u2015') || c == U'\u2212';
        if (!dash) return false;
        any = true;
        i += len;
    }
    return any;
}

std::optional<float> rating_column_anchor(const std::vector<OcrLine>& lines) {
    std::vector<float> lefts;
    for (const auto& line : lines)
        if (parse_rating_text(line.text)) lefts.push_back(line.left);
    if (lefts.size() < 2) return std::nullopt;
    sort_ascending(lefts);
    for (std::size_t start = 0; start < lefts.size();) {
        std::size_t end = start;
        while (end < lefts.size() && lefts[end] - lefts[start] <= kColumnReach) ++end;
        // With sorted lefts 20, 300 and 310, the 20 stands alone and is passed over; the next run
        // has start 1 and end 3, so index 2 gives 310.
        if (end - start >= 2) return lefts[(start + end) / 2];
        start = end;
    }
    return std::nullopt;
}

}  // namespace qivo::scout
