#pragma once
// Where the media of a GIF alert comes from: the pick of a command or
// trigger (a live search, a random item of one library group, or a random
// term of a pool that is then searched), the user's media library with its
// groups, and the hits of a search. Read and written by the record layer as
// the GIF records are (see giphy_visual.hpp); the readers keep values exactly
// as read and `normalize_giphy_pick` tidies a pick.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"

namespace qivo::streaming::alerts {

// "search": the typed term is searched; "collection": a random library item
// of one group plays; "term_pool": a random term of the pick's own is searched.
enum class GiphyPickKind : std::uint8_t { search, collection, term_pool };
constexpr auto json_enum_names(GiphyPickKind) {
    return std::to_array<std::string_view>({"search", "collection", "term_pool"});
}

// The rating levels of a search, mildest first.
enum class GiphyRating : std::uint8_t { g, pg, pg_13, r };
constexpr auto json_enum_names(GiphyRating) { return std::to_array<std::string_view>({"g", "pg", "pg-13", "r"}); }

// The kind of a library item's media: a clip plays as a clip, the others as a GIF.
enum class GiphyItemMedia : std::uint8_t { gif, sticker, clip };
constexpr auto json_enum_names(GiphyItemMedia) { return std::to_array<std::string_view>({"gif", "sticker", "clip"}); }

// What the overlay plays: a GIF or a video clip.
enum class GiphyMediaType : std::uint8_t { gif, clip };
constexpr auto json_enum_names(GiphyMediaType) { return std::to_array<std::string_view>({"gif", "clip"}); }

// The source rule of one command or trigger. A kind uses only its own fields;
// the others are kept and written back unchanged.
struct GiphyPick {
    GiphyPickKind kind = GiphyPickKind::search;
    std::string group_id;            // "collection": the group; empty is the whole library
    std::vector<std::string> terms;  // "term_pool"
    GiphyRating rating_cap = GiphyRating::pg_13;
    std::uint32_t top_n = 10;  // hits asked of a search
    std::vector<std::string> banned_terms;

    bool operator==(const GiphyPick&) const = default;
};
constexpr auto json_record(const GiphyPick*) {
    using R = GiphyPick;
    return qivo::record("GiphyPick", qivo::field("kind", &R::kind), qivo::field("groupId", &R::group_id),
                        qivo::field("terms", &R::terms), qivo::field("ratingCap", &R::rating_cap),
                        qivo::field("topN", &R::top_n), qivo::field("bannedTerms", &R::banned_terms));
}

// One item of the media library. The engine uses `id`, `media`, `url` and
// `groupIds`; the rest is the library view's.
struct GiphyMediaItem {
    std::string id;
    GiphyItemMedia media = GiphyItemMedia::gif;
    std::string url;
    std::string giphy_id;
    std::string thumb_url;
    std::string title;
    bool has_sound = false;
    std::vector<std::string> group_ids;
    std::int64_t added_at = 0;  // milliseconds since the Unix epoch

    bool operator==(const GiphyMediaItem&) const = default;
};
constexpr auto json_record(const GiphyMediaItem*) {
    using R = GiphyMediaItem;
    return qivo::record("GiphyMediaItem", qivo::field("id", &R::id), qivo::field("media", &R::media),
                        qivo::field("url", &R::url), qivo::field("giphyId", &R::giphy_id),
                        qivo::field("thumbUrl", &R::thumb_url), qivo::field("title", &R::title),
                        qivo::field("hasSound", &R::has_sound), qivo::field("groupIds", &R::group_ids),
                        qivo::field("addedAt", &R::added_at));
}

// One group (collection) of the library.
struct GiphyGroup {
    std::string id;
    std::string name;

    bool operator==(const GiphyGroup&) const = default;
};
constexpr auto json_record(const GiphyGroup*) {
    using R = GiphyGroup;
    return qivo::record("GiphyGroup", qivo::field("id", &R::id), qivo::field("name", &R::name));
}

// One hit of a GIF search: both fields required.
struct GiphyMediaRef {
    std::string id;
    std::string url;

    bool operator==(const GiphyMediaRef&) const = default;
};
constexpr auto json_record(const GiphyMediaRef*) {
    using R = GiphyMediaRef;
    return qivo::record("GiphyMediaRef", qivo::required("id", &R::id), qivo::required("url", &R::url));
}

// The hits of a search answer (the body of the GIF proxy's reply): a JSON
// array of refs, each an object or an [id, url] pair, nothing but white
// space after it. Any fault anywhere (a repeated key included) gives no hits
// and no error; of the hits read, those with an empty id or url are dropped.
std::vector<GiphyMediaRef> read_giphy_search_hits(std::string_view body);

// Tidies a pick in place: `groupId` trimmed, `topN` brought into 1..50,
// `terms` and `bannedTerms` trimmed with empty entries removed (order, case
// and repeats kept). The kind and rating cap are left alone.
void normalize_giphy_pick(GiphyPick& pick);

}  // namespace qivo::streaming::alerts
