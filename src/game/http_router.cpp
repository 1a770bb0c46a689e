/*
 * Finds the route for a request by scanning a list in the order it was filled, and turns
 * percent-encoded text into plain strings. Both query readers share one splitter, which cuts the
 * raw text first and decodes each piece afterwards; they differ in what a repeated key does.
 * Routes are added before matching, since a matched route is handed out as a pointer into the
 * list.
 */
#include "game/http_router.hpp"

#include <optional>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8_scan.hpp"

namespace qivo::game {

// The lookup is exact, so a name with capitals finds nothing. The view points into `headers` and
// lasts only while that entry does.
std::optional<std::string_view> HttpRequest::header(std::string_view lower_name) const {
    auto it = headers.find(std::string(lower_name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

bool HttpRequest::peer_is_loopback() const {
    return peer_address == "::1" || peer_address.starts_with("127.") || peer_address.starts_with("::ffff:127.");
}

HttpResponse HttpResponse::text(unsigned status, std::string body, std::string content_type) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(content_type));
    r.body = std::move(body);
    return r;
}

void Router::add(Route route) { routes_.push_back(std::move(route)); }

void Router::merge(Router other) {
    for (auto& r : other.routes_) routes_.push_back(std::move(r));
}

namespace {

bool path_matches(std::string_view pattern, std::string_view path, std::string& wildcard) {
    auto star = pattern.find('*');
    if (star == std::string_view::npos) {
        if (pattern != path) return false;
        wildcard.clear();
        return true;
    }
    std::string_view prefix = pattern.substr(0, star);
    if (!path.starts_with(prefix)) return false;
    wildcard.assign(path.substr(prefix.size()));
    return true;
}

}  // namespace

// The first fitting route wins, so a wildcard route added early hides a later exact one. The
// pointer is good until `add` or `merge` grows the list.
const Route* Router::match(std::string_view method, std::string_view path, std::string& wildcard) const {
    for (const auto& r : routes_) {
        if (!r.method.empty() && r.method != method) continue;
        if (path_matches(r.pattern, path, wildcard)) return &r;
    }
    return nullptr;
}

// Looks at paths alone, so it tells a wrong method from an unknown path only after `match` has
// returned null.
bool Router::path_known(std::string_view path) const {
    std::string ignored;
    for (const auto& r : routes_)
        if (path_matches(r.pattern, path, ignored)) return true;
    return false;
}

Router not_available_routes(std::initializer_list<const char*> patterns, std::string message) {
    Router router;
    for (const char* pattern : patterns) {
        router.add(Route{"", pattern, [message](HttpRequest&) { return HttpResponse::text(503, message); }, nullptr});
    }
    return router;
}

std::string percent_decode(std::string_view s, bool plus_is_space) {
    auto hex = hex_digit_value;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Both digits must be present and valid; otherwise the "%" stays as it is, so "%4" and
        // "%zz" pass through. "%41" gives 4 * 16 + 1 = 65, "A". Output is not decoded again:
        // "%2541" becomes "%41".
        if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

namespace {
// Form data decodes to text: bytes that are not UTF-8 become U+FFFD.
std::string form_decode(std::string_view s) {
    std::string out = percent_decode(s, true);
    // Checked after decoding, because a character may span several escapes, as in "%C3%A9".
    if (!utf8_valid(out)) out = utf16_to_utf8(utf8_to_utf16(out));
    return out;
}

// Calls `take(key, value)` for each "key=value" pair of a query, decoded.
template <class F>
void for_each_query_pair(std::string_view query, F&& take) {
    // Splitting comes before decoding, so "%26" and "%3D" stay inside a key or value. "a=b=c"
    // gives "a" and "b=c"; "a" alone gives an empty value.
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string key = form_decode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        take(std::move(key), std::move(value));
    }
}
}  // namespace

std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> out;
    for_each_query_pair(query, [&](std::string key, std::string value) { out[std::move(key)] = std::move(value); });
    return out;
}

Result<std::map<std::string, std::string>> read_query_fields(std::string_view target,
                                                             std::initializer_list<std::string_view> declared) {
    std::map<std::string, std::string> out;
    std::optional<std::string> repeated;
    auto q = target.find('?');
    if (q != std::string_view::npos) {
        for_each_query_pair(target.substr(q + 1), [&](std::string key, std::string value) {
            // The splitter cannot be stopped early, so later pairs are skipped here and the first
            // repeated key is the one reported.
            if (repeated) return;
            bool wanted = false;
            // Compares decoded keys, so "a=1&%61=2" repeats "a".
            for (auto d : declared) wanted = wanted || d == key;
            if (!wanted) return;
            if (out.contains(key)) {
                repeated = std::move(key);
                return;
            }
            out.emplace(std::move(key), std::move(value));
        });
    }
    if (repeated) return fail("Failed to deserialize query string: duplicate field `" + *repeated + "`");
    return out;
}

}  // namespace qivo::game
