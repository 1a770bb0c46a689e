#pragma once
// Turning a GIF pick into one medium to show: searches through the maker's
// GIF proxy (by way of the Kick token proxy's plain GET), banned words, a
// random choice among the hits, draws from the saved library and single
// look-ups by id. Every call blocks its thread while the proxy answers;
// nothing is kept between calls but the process-wide play counter.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "streaming/config/giphy_config.hpp"

namespace qivo {
class Clock;
}
namespace qivo::app {
class App;
}

namespace qivo::streaming::alerts {

// One medium to show.
struct ResolvedGiphyMedia {
    std::string id;
    std::string url;
    GiphyMediaType media_type = GiphyMediaType::gif;

    bool operator==(const ResolvedGiphyMedia&) const = default;
};

// The proxy's answer to a look-up by id, passed on to the front end.
struct GiphyResolved {
    std::string id;
    std::string type;  // as the proxy sends it
    std::optional<std::string> audio_url;
    std::optional<std::string> gif_url;

    bool operator==(const GiphyResolved&) const = default;
};
constexpr auto json_record(const GiphyResolved*) {
    using R = GiphyResolved;
    return qivo::record("GiphyResolved", qivo::required("id", &R::id), qivo::required("type", &R::type),
                        qivo::field("audioUrl", &R::audio_url), qivo::field("gifUrl", &R::gif_url));
}

// A search or look-up that did not answer: only whether it was a rate limit
// is kept.
struct GiphyFailure {
    bool rate_limited = false;
};

// Found, nothing found (none), or a failure.
template <class T>
using GiphyOutcome = std::expected<std::optional<T>, GiphyFailure>;

// What a search needs of the settings: the user's key and the global banned
// terms. Views: the caller keeps the texts alive for the call.
struct GiphySearchScope {
    std::string_view api_key;
    std::span<const std::string> global_banned_terms;
};
inline GiphySearchScope search_scope(const GiphyConfig& config) {
    return {config.api_key, config.global_banned_terms};
}

// The same, owning its texts, for a job that outlives the settings it was
// started from.
struct GiphySearchSettings {
    std::string api_key;
    std::vector<std::string> global_banned_terms;

    GiphySearchScope scope() const { return {api_key, global_banned_terms}; }
};

// The play counter: 1 when the program starts, raised by one for every
// medium sent to the overlay.
std::atomic<std::uint64_t>& giphy_play_counter();

// "/giphy/search?q=<term>&rating=<cap>&limit=<1..50>&type=gif", then
// "&apiKey=<key>" when the trimmed key is not blank; values percent-encoded.
std::string build_giphy_search_path(std::string_view api_key, std::uint32_t top_n, GiphyRating rating_cap,
                                    std::string_view term);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode_query_value(std::string_view text);

// True when the lower-cased text holds one of the pick's banned terms or one
// of the global ones (each trimmed and lower-cased, blanks skipped) as a
// substring.
bool giphy_text_is_banned(GiphySearchScope scope, const GiphyPick& pick, std::string_view text);
inline bool giphy_text_is_banned(const GiphyConfig& config, const GiphyPick& pick, std::string_view text) {
    return giphy_text_is_banned(search_scope(config), pick, text);
}

// An index below `n` (at least 1): 0 for one; else the sub-second
// nanoseconds of the clock's wall time plus the play counter, modulo `n`.
std::size_t giphy_random_index(const Clock& clock, std::size_t n);

// One search: nothing without a request for a banned term; else the hits
// with banned ids dropped and one at the random index.
GiphyOutcome<GiphyMediaRef> search_giphy_media(const Clock& clock, GiphySearchScope scope, const GiphyPick& pick,
                                               std::string_view term);

// Every kept hit, in reply order; empty without a request for a blank or
// banned term.
std::expected<std::vector<GiphyMediaRef>, GiphyFailure> search_giphy_candidates(GiphySearchScope scope,
                                                                               const GiphyPick& pick,
                                                                               std::string_view term);

// The same without blocking: the search goes out on the app's runtime and
// `done` runs there (at once without a request).
using GiphyCandidatesDone = std::function<void(std::expected<std::vector<GiphyMediaRef>, GiphyFailure>)>;
void search_giphy_candidates_async(app::App& app, GiphySearchSettings settings, GiphyPick pick,
                                   std::string_view term, GiphyCandidatesDone done);

// A pick resolved to one medium. A collection draws from the library (never
// `avoid_id` right after itself when there is a choice) without a request; a
// term pool searches one of its terms; a search searches `term`.
GiphyOutcome<ResolvedGiphyMedia> resolve_giphy_pick(const Clock& clock, const GiphyConfig& config,
                                                    const GiphyPick& pick, std::optional<std::string_view> term,
                                                    std::optional<std::string_view> avoid_id);

// The searching kinds only (term pool and search): a collection finds
// nothing. For jobs that hold the search settings but not the library.
GiphyOutcome<ResolvedGiphyMedia> resolve_giphy_search_pick(const Clock& clock, GiphySearchScope scope,
                                                           const GiphyPick& pick,
                                                           std::optional<std::string_view> term);

// The same without blocking: the search goes out on the app's runtime and
// `done` runs there with the medium (at once when nothing is searched).
using GiphyResolveDone = std::function<void(GiphyOutcome<ResolvedGiphyMedia>)>;
void resolve_giphy_search_pick_async(app::App& app, GiphySearchSettings settings, GiphyPick pick,
                                     std::optional<std::string> term, GiphyResolveDone done);

// "/giphy/byid?id=<id>[&media=sticker][&apiKey=<key>]" for an id of ASCII
// letters and digits (trimmed); anything else fails without a request.
using GiphyLookup = std::expected<GiphyResolved, GiphyFailure>;
GiphyLookup lookup_giphy_by_id(std::string_view api_key, std::string_view id, GiphyItemMedia media);
// The same without blocking: `done` runs on the app's runtime (at once for
// an id refused without a request).
using GiphyLookupDone = std::function<void(GiphyLookup)>;
void lookup_giphy_by_id_async(app::App& app, std::string_view api_key, std::string_view id, GiphyItemMedia media,
                              GiphyLookupDone done);

}  // namespace qivo::streaming::alerts
