#pragma once
// Requests, answers and the router of the local HTTP server. Handlers run on
// the server's own thread, one request at a time per connection.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qivo::game {

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // as received: path and query
    std::string path;    // percent-decoded path without the query
    std::map<std::string, std::string> query;  // decoded; the last of a repeated name wins
    std::map<std::string, std::string> headers;  // names in lower case
    // Every header as received, in order, repeats kept; names in lower case.
    std::vector<std::pair<std::string, std::string>> header_list;
    std::string body;
    std::string peer_address;  // "127.0.0.1", "::1", ...
    std::uint16_t peer_port = 0;
    // The rest of the path matched by a trailing "*name" in the route.
    std::string wildcard;

    std::optional<std::string_view> header(std::string_view lower_name) const;
    bool peer_is_loopback() const;
};

struct HttpResponse {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static HttpResponse empty(unsigned status) { return HttpResponse{status, {}, {}}; }
    static HttpResponse text(unsigned status, std::string body, std::string content_type = "text/plain; charset=utf-8");
};

// A WebSocket upgrade request handed to a route; its contents are known to
// the WebSocket session code only (game/http_upgrade.hpp).
struct WsUpgrade;

// Answers an upgrade request with a plain HTTP response instead of
// accepting it (a refused token, an unreadable query), then closes.
void answer_upgrade_plain(std::shared_ptr<WsUpgrade> up, HttpResponse answer);

// The upgrade request in the router's form (its target, headers and peer).
const HttpRequest& upgrade_request(const WsUpgrade& up);

// The answer of a deferred route: called once, from any thread; later calls
// are ignored. When every copy is dropped without a call, the request is
// answered 500.
using DeferredAnswer = std::function<void(HttpResponse)>;

struct Route {
    std::string method;   // empty: any method
    std::string pattern;  // "/obs", "/assets/*path": a trailing "*name" takes the rest
    std::function<HttpResponse(HttpRequest&)> handler;
    // Set on routes that take WebSocket connections: called instead of
    // `handler` for an upgrade request.
    std::function<void(std::shared_ptr<WsUpgrade>)> on_upgrade;
    // Set instead of `handler` on routes whose answer comes later (work that
    // waits, handed to another thread): the server's thread goes on serving
    // other connections until `answer` is called.
    std::function<void(HttpRequest&, DeferredAnswer answer)> deferred = {};
    // Set on the game's route: a connection on which it answered 2xx (the
    // sender proved it holds the token) keeps its place when the server is
    // full, however long it stays idle, until a newer such connection takes
    // that place.
    bool protects_connection = false;
    // Set on routes only this PC's own programs use (the game posts from
    // 127.0.0.1): a request from another address is answered 403 on its
    // head, before any body is read.
    bool loopback_only = false;
};

class Router {
public:
    void add(Route route);
    // Appends the routes of another group, keeping their order.
    void merge(Router other);
    // The route for a method and path, or null; fills `wildcard`.
    const Route* match(std::string_view method, std::string_view path, std::string& wildcard) const;
    // True when some route has the path but none takes the method.
    bool path_known(std::string_view path) const;
    std::size_t size() const { return routes_.size(); }

private:
    std::vector<Route> routes_;
};

// Routes that answer 503 with `message` for any method (a route group whose
// owner is not there).
Router not_available_routes(std::initializer_list<const char*> patterns, std::string message);

// Percent-decoding ("+" stays "+" in paths and becomes a space in queries).
std::string percent_decode(std::string_view s, bool plus_is_space);
// Query pairs are form data: "+" is a space, percent escapes are decoded and
// bytes that do not form UTF-8 read as U+FFFD.
std::map<std::string, std::string> parse_query(std::string_view query);

// The declared keys of a raw request target's query, decoded; keys not
// declared are ignored. A declared key given twice fails with "Failed to
// deserialize query string: duplicate field `<key>`" (answered 400).
Result<std::map<std::string, std::string>> read_query_fields(std::string_view target,
                                                             std::initializer_list<std::string_view> declared);

}  // namespace qivo::game
