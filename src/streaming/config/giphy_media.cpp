/*
 * Filters search hits and tidies picks; unreadable input ends as an empty list, the same result as
 * a search without hits.
 */
#include "streaming/config/giphy_media.hpp"

#include <algorithm>

#include "streaming/config/giphy_text.hpp"

namespace qivo::streaming::alerts {

std::vector<GiphyMediaRef> read_giphy_search_hits(std::string_view body) {
    auto hits = read_json_text<std::vector<GiphyMediaRef>>(body);
    if (!hits) return {};
    std::erase_if(*hits, [](const GiphyMediaRef& hit) { return hit.id.empty() || hit.url.empty(); });
    return std::move(*hits);
}

void normalize_giphy_pick(GiphyPick& pick) {
    trim_in_place(pick.group_id);
    // A count of 0 becomes 1, so a pick never asks for nothing.
    pick.top_n = std::clamp<std::uint32_t>(pick.top_n, 1, 50);
    trim_drop_empty(pick.terms);
    trim_drop_empty(pick.banned_terms);
}

}  // namespace qivo::streaming::alerts
