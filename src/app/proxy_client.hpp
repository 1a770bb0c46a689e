#pragma once
// The HTTP client every outside request of the program goes through. A
// request is made from its URL with proxied_get / proxied_post /
// proxied_request: the URL's route (net_proxy.hpp) picks the agent, direct or
// through a proxy; the caller adds headers, query, body and time-out and
// sends it.
//
// Agents keep a pool of connections. There is one direct agent and one slot
// for the most recent proxy route: a request through a different route
// replaces the agent in the slot (requests still holding the old one finish
// with it). TLS certificates are always verified; gzip and brotli bodies are
// decoded. Proxy credentials reach the transfer as separate user and
// password options, never inside a URL, a log line or an error text.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/net_proxy.hpp"

namespace boost::asio {
class io_context;
}

namespace qivo::app {

struct HttpResponse {
    long status = 0;
    // Headers of the final response, in arrival order, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The URL answered last (after redirects).
    std::string effective_url;

    // The first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

// A failure before any HTTP response. `kind` is one of: "InvalidUrl",
// "UnknownScheme", "Dns", "InsecureRequestHttpsOnly", "ConnectionFailed",
// "TooManyRedirects", "BadStatus", "BadHeader", "Io", "InvalidProxyUrl",
// "ProxyConnect", "ProxyUnauthorized", "BodyTooLarge" (the decoded body
// passed the request's cap). `message` says more, without any credential.
// `os_error` is the operating system's error number of the failure (a refused
// connection, for one); 0 when there is none.
struct HttpError {
    std::string kind;
    std::string message;
    int os_error = 0;
    // The status line and headers of an answer had arrived: the failure came
    // while its body was read.
    bool after_head = false;

    // "<kind>: <message>"
    std::string text() const;
};

using HttpResult = std::expected<HttpResponse, HttpError>;

class HttpAgent;
class HttpTransfer;

// The most of an error answer's body (status 400 or above) any request
// keeps, counted after content decoding: the transfer ends there and the
// response carries that prefix. Error bodies are read for a message only.
inline constexpr std::size_t kErrorBodyLimit = 64 * 1024;

using HttpCallback = std::function<void(HttpResult)>;

// An agent's settings, not yet built: the client's defaults except the
// proxy.
struct AgentConfig {
    std::optional<ProxyRoute> proxy;
    std::chrono::milliseconds connect_timeout{30'000};
    // Overall time-out of each request; none unless set.
    std::optional<std::chrono::milliseconds> timeout;
    // A request ends with an "Io" failure once nothing has arrived for this
    // long (whole seconds, rounded up); none unless set.
    std::optional<std::chrono::milliseconds> read_timeout;
    long max_redirects = 5;

    // Fails when the proxy cannot be expressed to the transfer (for example
    // a host that is not a valid host name).
    std::expected<std::shared_ptr<HttpAgent>, std::string> build() const;
};

class HttpRequest {
public:
    HttpRequest(std::shared_ptr<HttpAgent> agent, std::string method, std::string url);

    HttpRequest& header(std::string name, std::string value);
    // Appends name=value to the URL's query (both percent-encoded).
    HttpRequest& query(std::string_view name, std::string_view value);
    HttpRequest& body(std::string bytes);
    // The body with "Content-Type: application/json".
    HttpRequest& json_body(std::string text);
    HttpRequest& timeout(std::chrono::milliseconds t);
    // Ends the request (within about a second) once `stop` is requested; it
    // then fails with kind "Io". A request sent after the stop does not go out.
    HttpRequest& stop_on(std::stop_token stop);
    // Ends the transfer with "BodyTooLarge" once the body, counted after
    // content decoding, would pass `bytes`. No cap unless set.
    HttpRequest& max_body(std::size_t bytes);
    // Keeps only the first `bytes` of the body (after content decoding) and
    // ends the transfer there; the response is then that prefix. For
    // readers of a file's head that a server may send whole.
    HttpRequest& body_prefix(std::size_t bytes);

    const std::string& method() const { return method_; }
    const std::string& url() const { return url_; }
    const std::shared_ptr<HttpAgent>& agent() const { return agent_; }

    // Sends the request and waits for the whole response.
    HttpResult send() const;
    // Sends the request without blocking the caller: the transfer runs on
    // the I/O context's one multi handle, served by the context's threads,
    // with the same route, proxy, TLS verification, decoding, time-out
    // (its deadline) and body caps as send(); `done` runs on the context
    // with the outcome, never before this returns. A context that is
    // stopped or destroyed first drops `done` without calling it.
    void send_async(boost::asio::io_context& io, HttpCallback done) const;

private:
    friend class HttpTransfer;

    std::shared_ptr<HttpAgent> agent_;
    std::string method_;
    std::string url_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::optional<std::string> body_;
    std::optional<std::chrono::milliseconds> timeout_;
    std::stop_token stop_;
    std::optional<std::size_t> max_body_;
    std::optional<std::size_t> body_prefix_;
};

class HttpAgent : public std::enable_shared_from_this<HttpAgent> {
public:
    explicit HttpAgent(AgentConfig config);
    ~HttpAgent();
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    const AgentConfig& config() const { return config_; }
    HttpRequest request(std::string method, std::string url);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    AgentConfig config_;
    std::unique_ptr<Impl> impl_;
};

// The shared direct agent.
std::shared_ptr<HttpAgent> direct_agent();
// The agent for the URL's route: the direct one, or the one in the proxy
// slot (built, and put in the slot, when the route differs).
std::shared_ptr<HttpAgent> agent_for_url(std::string_view url);
// A fresh agent configuration with the URL's proxy; never cached.
AgentConfig proxied_agent_for(std::string_view url);
// Empties the proxy slot.
void reset_agent_cache();

// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX (upper-case
// hex): safe as one query value or one path segment.
std::string percent_encode(std::string_view s);

// Asynchronous requests on `io` whose callback has not yet returned (a
// callback that sends the next request keeps the count above 0).
std::size_t requests_in_flight(boost::asio::io_context& io);

HttpRequest proxied_get(std::string url);
HttpRequest proxied_post(std::string url);
HttpRequest proxied_request(std::string method, std::string url);

}  // namespace qivo::app
