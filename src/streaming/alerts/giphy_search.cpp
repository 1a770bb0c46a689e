/*
 * Turns a pick into a medium, either from the configured library or from a search sent to the
 * proxy. A search settles its term, checks it against the banned words, builds the request path,
 * filters the reply and draws one hit. The blocking and the asynchronous calls run the same
 * helpers over the reply, so they differ in the thread used and not in the rules. An outcome keeps
 * a failure apart from an empty result, which is a normal answer. The play counter is the only
 * shared state, and it is only read here to vary the draws.
 */
#include "streaming/alerts/giphy_search.hpp"

#include <algorithm>
#include <chrono>

#include "app/app.hpp"
#include "app/proxy_client.hpp"
#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "streaming/clients/kick_proxy.hpp"

namespace qivo::streaming::alerts {

namespace {

// The enumerator's number is the index, so the JSON name list must hold one name per rating, in
// numeric order.
std::string_view rating_name(GiphyRating rating) { return json_enum_names(rating)[static_cast<std::size_t>(rating)]; }

// A rate limit is the proxy's answer 429; the error's text is not searched
// for those digits, as the address it names may hold them (port 4290).
GiphyFailure failure_of(const commands::StreamingError& error) { return {.rate_limited = error.status == 429}; }

// Expects `lowered` to be lower-cased by the caller, as only the terms are lowered here. Matching
// ignores word borders: the term "cat" also bans "education".
bool banned_in(std::string_view lowered, std::span<const std::string> terms) {
    for (const std::string& raw : terms) {
        const std::string_view trimmed = trim_ws(raw);
        // An empty term is found at position 0 of every text, so one blank entry would ban
        // everything.
        if (trimmed.empty()) continue;
        if (lowered.find(to_lower_full(trimmed)) != std::string_view::npos) return true;
    }
    return false;
}

using Hits = std::expected<std::vector<GiphyMediaRef>, GiphyFailure>;

// The proxy's hits in its reply, banned ids dropped.
Hits hits_of(GiphySearchScope scope, const GiphyPick& pick, const chat::RelayAuthResult<std::string>& body) {
    if (!body) return std::unexpected(failure_of(body.error()));
    std::vector<GiphyMediaRef> hits = read_giphy_search_hits(*body);
    // The term was checked before the request went out; this second check looks at the id of each
    // hit, not at its url.
    std::erase_if(hits, [&](const GiphyMediaRef& hit) { return giphy_text_is_banned(scope, pick, hit.id); });
    return hits;
}

// The pick's `top_n` becomes the request's limit, so it also sets how many hits the random draw
// can choose from.
std::string search_path(GiphySearchScope scope, const GiphyPick& pick, std::string_view term) {
    return build_giphy_search_path(scope.api_key, pick.top_n, pick.rating_cap, term);
}

// The proxy's hits for one term, banned ids dropped.
Hits fetch_hits(GiphySearchScope scope, const GiphyPick& pick, std::string_view term) {
    return hits_of(scope, pick, chat::kick_proxy_get(search_path(scope, pick, term)));
}

// One of the hits, at the random index.
GiphyOutcome<GiphyMediaRef> one_hit(const Clock& clock, Hits hits) {
    if (!hits) return std::unexpected(hits.error());
    // Has to come before the draw: the random index for zero hits is 0, which would read past the
    // end of an empty vector.
    if (hits->empty()) return std::nullopt;
    return std::move((*hits)[giphy_random_index(clock, hits->size())]);
}

// The term a searching pick looks up: one of the pool's, or the viewer's
// text; none for a collection, an empty pool or a blank text.
std::optional<std::string_view> search_term(const Clock& clock, const GiphyPick& pick,
                                            std::optional<std::string_view> term) {
    switch (pick.kind) {
        case GiphyPickKind::collection:
            return std::nullopt;
        case GiphyPickKind::term_pool: {
            // The views point into the pick's own strings, so the term returned is valid only
            // while the pick is alive and unmoved.
            std::vector<std::string_view> terms;
            for (const std::string& t : pick.terms)
                if (const std::string_view trimmed = trim_ws(t); !trimmed.empty()) terms.push_back(trimmed);
            if (terms.empty()) return std::nullopt;
            return terms[giphy_random_index(clock, terms.size())];
        }
        case GiphyPickKind::search: {
            // A missing text is treated like a blank one, and both end without a search.
            const std::string_view trimmed = term ? trim_ws(*term) : std::string_view{};
            if (trimmed.empty()) return std::nullopt;
            return trimmed;
        }
    }
    return std::nullopt;
}

// Carries the three states over one by one: failure, nothing found, medium. The type is fixed
// because the search path always asks for `type=gif`.
GiphyOutcome<ResolvedGiphyMedia> searched(GiphyOutcome<GiphyMediaRef> found) {
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::nullopt;
    return ResolvedGiphyMedia{std::move((*found)->id), std::move((*found)->url), GiphyMediaType::gif};
}

GiphyOutcome<ResolvedGiphyMedia> from_library(const Clock& clock, const GiphyConfig& config, const GiphyPick& pick,
                                              std::optional<std::string_view> avoid_id) {
    // Pointers into the library, which spare copying the items; they last only for this call, and
    // the chosen item is copied out at the end.
    std::vector<const GiphyMediaItem*> candidates;
    for (const GiphyMediaItem& item : config.library) {
        if (item.url.empty()) continue;
        // An empty group id means the whole library; otherwise the item must list that group.
        if (!pick.group_id.empty() &&
            std::find(item.group_ids.begin(), item.group_ids.end(), pick.group_id) == item.group_ids.end())
            continue;
        candidates.push_back(&item);
    }
    if (candidates.empty()) return std::nullopt;
    std::size_t index = giphy_random_index(clock, candidates.size());
    // A repeat moves on to the next candidate and wraps at the end: with three candidates and
    // index 2 to be avoided, (2 + 1) % 3 gives 0. A sole candidate is played again rather than
    // nothing.
    if (candidates.size() > 1 && avoid_id && candidates[index]->id == *avoid_id) index = (index + 1) % candidates.size();
    const GiphyMediaItem& item = *candidates[index];
    // Only clips keep a type of their own; every other kind of item, stickers included, is played
    // as a gif.
    return ResolvedGiphyMedia{item.id, item.url,
                              item.media == GiphyItemMedia::clip ? GiphyMediaType::clip : GiphyMediaType::gif};
}

}  // namespace

std::atomic<std::uint64_t>& giphy_play_counter() {
    // A function-local static is initialised once even when several threads make the first call.
    static std::atomic<std::uint64_t> counter{1};
    return counter;
}

std::string percent_encode_query_value(std::string_view text) { return app::percent_encode(text); }

std::string build_giphy_search_path(std::string_view api_key, std::uint32_t top_n, GiphyRating rating_cap,
                                    std::string_view term) {
    std::string path = "/giphy/search?q=" + percent_encode_query_value(term);
    path += "&rating=";
    path += rating_name(rating_cap);
    // A `top_n` of 0 asks for 1 hit and one of 80 asks for 50.
    path += "&limit=" + std::to_string(std::clamp<std::uint32_t>(top_n, 1, 50));
    path += "&type=gif";
    // With a blank key the parameter is left out altogether instead of being sent empty.
    if (const std::string_view key = trim_ws(api_key); !key.empty()) path += "&apiKey=" + percent_encode_query_value(key);
    return path;
}

bool giphy_text_is_banned(GiphySearchScope scope, const GiphyPick& pick, std::string_view text) {
    const std::string lowered = to_lower_full(text);
    return banned_in(lowered, pick.banned_terms) || banned_in(lowered, scope.global_banned_terms);
}

std::size_t giphy_random_index(const Clock& clock, std::size_t n) {
    // Also covers zero, which would otherwise be a division by zero in the modulo below.
    if (n <= 1) return 0;
    const auto since_epoch = clock.wall_now().time_since_epoch();
    std::uint64_t subsec = 0;
    // A time before the epoch would leave a negative remainder, which the unsigned cast would turn
    // into a huge number; such a clock counts as 0 nanoseconds.
    if (since_epoch.count() > 0) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
        subsec = static_cast<std::uint64_t>((ns % std::chrono::seconds{1}).count());
    }
    // With 123456700 ns, a counter of 5 and n = 10 the index is 123456705 % 10 = 5. The counter is
    // not raised here, so two draws at the same clock reading with no play between them agree.
    // Relaxed order is enough, as no other data depends on the value read.
    return static_cast<std::size_t>((subsec + giphy_play_counter().load(std::memory_order_relaxed)) % n);
}

GiphyOutcome<GiphyMediaRef> search_giphy_media(const Clock& clock, GiphySearchScope scope, const GiphyPick& pick,
                                               std::string_view term) {
    // A banned term gives "nothing found", not a failure, so callers cannot tell it from a search
    // without hits.
    if (giphy_text_is_banned(scope, pick, term)) return std::nullopt;
    return one_hit(clock, fetch_hits(scope, pick, term));
}

std::expected<std::vector<GiphyMediaRef>, GiphyFailure> search_giphy_candidates(GiphySearchScope scope,
                                                                               const GiphyPick& pick,
                                                                               std::string_view term) {
    const std::string_view trimmed = trim_ws(term);
    if (trimmed.empty() || giphy_text_is_banned(scope, pick, trimmed)) return std::vector<GiphyMediaRef>{};
    return fetch_hits(scope, pick, trimmed);
}

void search_giphy_candidates_async(app::App& app, GiphySearchSettings settings, GiphyPick pick,
                                   std::string_view term, GiphyCandidatesDone done) {
    const std::string_view trimmed = trim_ws(term);
    // Here `done` runs on the calling thread before this function returns, so a caller must not
    // hold anything that `done` needs to take.
    if (trimmed.empty() || giphy_text_is_banned(settings.scope(), pick, trimmed))
        return done(std::vector<GiphyMediaRef>{});
    // Built before the handler below moves `settings` and `pick` away, since the scope only views
    // their strings.
    const std::string path = search_path(settings.scope(), pick, trimmed);
    chat::kick_proxy_get_async(app.runtime().io(), path,
                               [settings = std::move(settings), pick = std::move(pick),
                                done = std::move(done)](chat::RelayAuthResult<std::string> body) {
                                   // The scope is taken anew from the handler's own copy, so its
                                   // views point at strings that live as long as the handler.
                                   done(hits_of(settings.scope(), pick, body));
                               });
}

GiphyOutcome<ResolvedGiphyMedia> resolve_giphy_search_pick(const Clock& clock, GiphySearchScope scope,
                                                           const GiphyPick& pick,
                                                           std::optional<std::string_view> term) {
    const auto chosen = search_term(clock, pick, term);
    if (!chosen) return std::nullopt;
    return searched(search_giphy_media(clock, scope, pick, *chosen));
}

void resolve_giphy_search_pick_async(app::App& app, GiphySearchSettings settings, GiphyPick pick,
                                     std::optional<std::string> term, GiphyResolveDone done) {
    // The result may view either `term` or one of the pick's terms, so it must be used up before
    // `pick` is moved.
    const auto chosen = search_term(app.clock(), pick, term);
    // The blocking path leaves the banned check to `search_giphy_media`, which is not called here,
    // so it is made in this place.
    if (!chosen || giphy_text_is_banned(settings.scope(), pick, *chosen)) return done(std::nullopt);
    const std::string path = search_path(settings.scope(), pick, *chosen);
    chat::kick_proxy_get_async(
        app.runtime().io(), path,
        [&app, settings = std::move(settings), pick = std::move(pick),
         done = std::move(done)](chat::RelayAuthResult<std::string> body) {
            // The hit is drawn when the reply arrives, with the clock and play counter of that
            // moment.
            done(searched(one_hit(app.clock(), hits_of(settings.scope(), pick, body))));
        });
}

GiphyOutcome<ResolvedGiphyMedia> resolve_giphy_pick(const Clock& clock, const GiphyConfig& config,
                                                    const GiphyPick& pick, std::optional<std::string_view> term,
                                                    std::optional<std::string_view> avoid_id) {
    // Only a collection uses `avoid_id`; a search may bring the same medium twice in a row.
    if (pick.kind == GiphyPickKind::collection) return from_library(clock, config, pick, avoid_id);
    return resolve_giphy_search_pick(clock, search_scope(config), pick, term);
}

namespace {

// The look-up's path; none for an id that is not plain letters and digits.
std::optional<std::string> by_id_path(std::string_view api_key, std::string_view id, GiphyItemMedia media) {
    const std::string_view trimmed = trim_ws(id);
    // Compares against ASCII ranges, so the result does not depend on the locale; an id such as
    // "ab-12" is refused.
    const bool plain = !trimmed.empty() && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (!plain) return std::nullopt;
    std::string path = "/giphy/byid?id=" + percent_encode_query_value(trimmed);
    if (media == GiphyItemMedia::sticker) path += "&media=sticker";
    if (const std::string_view key = trim_ws(api_key); !key.empty()) path += "&apiKey=" + percent_encode_query_value(key);
    return path;
}

GiphyLookup read_by_id(const chat::RelayAuthResult<std::string>& body) {
    if (!body) return std::unexpected(failure_of(body.error()));
    auto resolved = read_json_text<GiphyResolved>(*body);
    // A reply that cannot be read as the record counts as a plain failure, with the rate-limit
    // flag left false.
    if (!resolved) return std::unexpected(GiphyFailure{});
    return std::move(*resolved);
}

}  // namespace

GiphyLookup lookup_giphy_by_id(std::string_view api_key, std::string_view id, GiphyItemMedia media) {
    const auto path = by_id_path(api_key, id, media);
    if (!path) return std::unexpected(GiphyFailure{});
    return read_by_id(chat::kick_proxy_get(*path));
}

void lookup_giphy_by_id_async(app::App& app, std::string_view api_key, std::string_view id, GiphyItemMedia media,
                              GiphyLookupDone done) {
    const auto path = by_id_path(api_key, id, media);
    // A refused id is answered within this call, before it returns.
    if (!path) return done(std::unexpected(GiphyFailure{}));
    // The key and the id were only needed to build the path, so the handler keeps neither view.
    chat::kick_proxy_get_async(app.runtime().io(), *path, [done = std::move(done)](
                                                              chat::RelayAuthResult<std::string> body) {
        done(read_by_id(body));
    });
}

}  // namespace qivo::streaming::alerts
