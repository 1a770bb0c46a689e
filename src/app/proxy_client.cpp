/*
 * Turns a configured HttpRequest into one libcurl transfer and its outcome into an HttpResponse or
 * an HttpError. A request holds a shared HttpAgent, whose pool lends a curl handle to each
 * HttpTransfer. HttpTransfer::start() sets that handle's options, curl then fills the Sink through
 * the body and header callbacks, and finish() reads the result before release() gives the handle
 * back. The order start, perform, finish matters, because finish() uses the handle and Sink that
 * start() created. Agents come from a process-wide direct agent or from a mutex-guarded slot keyed
 * by proxy route.
 */
#include "app/proxy_client.hpp"

#include <curl/curl.h>

#include "app/http_transfer.hpp"

#include <array>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"

namespace qivo::app {

// What a transfer's callbacks fill in.
struct HttpTransfer::Sink {
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Passing this size is a failure, while reaching `prefix` below ends the transfer as a
    // success.
    std::optional<std::size_t> max_body;
    // Both limits stop curl with the same CURLE_WRITE_ERROR, so finish() needs this flag and
    // `prefix_full` to tell a body that is too large from a prefix that is complete.
    bool over_cap = false;
    std::optional<std::size_t> prefix;
    bool prefix_full = false;
    long head_status = 0;    // of the response whose head is being read
    bool head_done = false;  // a final (not 1xx) response head has arrived
};

namespace {

using Transfer = HttpTransfer::Sink;

// Called from the agent constructor and again from start(). call_once makes the repeat cheap and
// holds back other threads until the first initialisation has ended.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The proxy as the transfer takes it: scheme, host and port only. The
// credentials go separately.
std::string proxy_text(const ProxyRoute& route) {
    return fmt::format("{}://{}:{}", route.kind == ProxyKind::Socks5 ? "socks5" : "http", route.host, route.port);
}

// Tests only the form of the address, without connecting: it builds the same text start() will use
// and has curl's URL parser take it apart again.
bool proxy_text_accepted(const ProxyRoute& route) {
    CURLU* u = curl_url();
    if (!u) return false;
    std::string text = proxy_text(route);
    // The flag lets the parser take schemes that curl cannot transfer with, such as socks5, which
    // it would otherwise refuse.
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    bool ok = rc == CURLUE_OK;
    if (ok) {
        // The host must come back whole: a host that the URL parser splits
        // (a path, a query, a second port) is not a proxy host.
        char* host = nullptr;
        ok = curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && route.host == host;
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

// Curl hands over the decoded body in pieces, so this may run many times for one response.
// Returning anything other than `n` stops the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // An error answer's body is kept only up to its bound, whatever the
    // request asked: it is read for a message, never for data.
    std::optional<std::size_t> prefix = t->prefix;
    // For a 404 with no prefix set the bound becomes 65536; a prefix of 100 stays 100, and one of
    // 1000000 is lowered to 65536.
    if (t->head_status >= 400 && (!prefix || *prefix > kErrorBodyLimit)) prefix = kErrorBodyLimit;
    // With a prefix of 100 and 90 bytes held, a piece of 25 adds its first 10 bytes and stops. An
    // exact fit stops too, so while the transfer goes on the body stays shorter than the prefix
    // and the subtraction cannot wrap.
    if (prefix && n >= *prefix - t->body.size()) {
        // The prefix is complete: keep its end and stop the transfer (a short
        // return ends it with a write error, which finish() takes as success).
        t->body.append(data, *prefix - t->body.size());
        t->prefix_full = true;
        return 0;
    }
    // Compares with the room left instead of adding sizes, which could overflow. With a cap of 10
    // and 8 bytes held, a piece of 2 is kept and a piece of 3 stops the transfer without being
    // stored.
    if (t->max_body && n > *t->max_body - t->body.size()) {
        // Returning short makes the transfer stop with a write error.
        t->over_cap = true;
        return 0;
    }
    t->body.append(data, n);
    return n;
}

// Curl calls this once for each complete header line, including the status line and the blank line
// that ends a head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new response (after a redirect or an interim answer) starts over.
        t->headers.clear();
        t->head_done = false;
        auto space = line.find(' ');
        // In "HTTP/1.1 404 Not Found" the three characters after the first space give 404. A line
        // without a space gives 0, which on_body() does not treat as an error answer.
        t->head_status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    } else if (line.empty()) {
        // A blank line after an interim 100 leaves this false, so only the head of a final answer
        // counts.
        t->head_done = t->head_status >= 200;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
}

// Maps a curl result to one of the error kinds listed at HttpError. It queries the handle and
// reads the error buffer, so it has to run before release().
HttpError classify(CURL* h, CURLcode code, bool proxied, const char* errbuf) {
    std::string message = errbuf && *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    // The system's error number, for the failures where the transfer sets it:
    // a handle keeps the number of an earlier transfer otherwise.
    long os_error = 0;
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR)
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
    auto make = [&](const char* kind) { return HttpError{kind, message, static_cast<int>(os_error)}; };

    // Stays 0 when no tunnel answer came. It is looked at before `code`, whose more general value
    // would hide that the proxy itself refused, as with a 502 to the tunnel request.
    long connect_code = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    // A proxy asking for (other) credentials answers the tunnel request with
    // 407, some with 401.
    if (proxied && (connect_code == 407 || connect_code == 401)) return make("ProxyUnauthorized");
    if (proxied && connect_code != 0 && (connect_code < 200 || connect_code > 299)) return make("ProxyConnect");

    switch (code) {
    case CURLE_URL_MALFORMAT:
        return make("InvalidUrl");
    case CURLE_UNSUPPORTED_PROTOCOL: {
        // Also the answer to a reply without a status line, once connected.
        char* ip = nullptr;
        // An empty address means no connection was made, so it was the URL's scheme that was
        // refused and not the server's reply.
        curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip);
        return make(ip && *ip ? "BadStatus" : "UnknownScheme");
    }
    case CURLE_COULDNT_RESOLVE_HOST:
        return make("Dns");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return make("ProxyConnect");
    case CURLE_COULDNT_CONNECT:
        // With a proxy set, the connection curl opens is the one to the proxy, so a refusal there
        // says nothing about the target server.
        return make(proxied ? "ProxyConnect" : "ConnectionFailed");
    case CURLE_PROXY: {
        long px = 0;
        curl_easy_getinfo(h, CURLINFO_PROXY_ERROR, &px);
        if (px == CURLPX_USER_REJECTED || px == CURLPX_NO_AUTH || px == CURLPX_RECV_AUTH) return make("ProxyUnauthorized");
        return make("ProxyConnect");
    }
    // The TLS failures share one kind; the message from curl is what tells them apart.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return make("ConnectionFailed");
    case CURLE_TOO_MANY_REDIRECTS:
        return make("TooManyRedirects");
    case CURLE_WEIRD_SERVER_REPLY: {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // A known response code means the status line was read and the fault lies in a later
        // header line.
        return make(status != 0 ? "BadHeader" : "BadStatus");
    }
    default:
        // Time-outs, send and receive failures, an empty or cut reply, a body
        // that does not decode.
        return make("Io");
    }
}

}  // namespace

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. Text that is
// already encoded is encoded again: "%20" turns into "%2520".
std::string percent_encode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // The byte must be unsigned: a signed one above 0x7F would give a negative index into `hex`.
    // Byte 0xE9 splits into 14 and 9 and is written as %E9.
    for (unsigned char c : s) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

// --- response and error ----------------------------------------------------

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    // Returns a copy of the first match. To see a header that was sent several times, such as
    // Set-Cookie, walk `headers` instead.
    for (const auto& [k, v] : headers)
        if (ascii_iequals(k, name)) return v;
    return std::nullopt;
}

std::string HttpError::text() const { return message.empty() ? kind : kind + ": " + message; }

// --- agent -----------------------------------------------------------------

// An agent's pool: transfer handles that are not in use, each with the
// connections it keeps open (a connection cache may not be shared between
// threads, so each handle keeps its own and serves one request at a time),
// and name look-ups and TLS sessions shared by all of them.
struct HttpAgent::Impl {
    // Limits the handles kept idle, not the transfers running at once. If 20 requests run
    // together, 20 handles exist; as they come back, 16 are kept and 4 closed.
    static constexpr std::size_t kMaxIdleHandles = 16;

    // Null when curl could not create it; start() then leaves the option out and each handle uses
    // its own caches.
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by curl's own enum value, so a name look-up
    // does not wait for TLS session access.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex idle_mu;
    std::vector<CURL*> idle;

    // Takes the handle returned last, whose connections are the most likely to be still open. The
    // result is null if a new handle cannot be created, which start() checks.
    CURL* checkout() {
        {
            std::lock_guard lock(idle_mu);
            if (!idle.empty()) {
                CURL* h = idle.back();
                idle.pop_back();
                // Also clears what the previous request left set, such as a custom method, proxy
                // credentials or a pointer to its deleted Sink.
                curl_easy_reset(h);  // options go, open connections stay
                return h;
            }
        }
        return curl_easy_init();
    }
    void checkin(CURL* h) {
        {
            std::lock_guard lock(idle_mu);
            if (idle.size() < kMaxIdleHandles) {
                idle.push_back(h);
                return;
            }
        }
        // Runs outside the lock, because closing a handle closes its connections and would make
        // other requests wait for the pool.
        curl_easy_cleanup(h);
    }

    // Curl calls this around each use of the shared data. The access kind is ignored, so readers
    // exclude each other as well.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

HttpAgent::HttpAgent(AgentConfig config) : config_(std::move(config)), impl_(std::make_unique<Impl>()) {
    init_curl_once();
    impl_->share = curl_share_init();
    if (impl_->share) {
        curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        // Curl keeps this raw pointer. It stays valid because Impl sits on the heap behind a
        // unique_ptr and the agent cannot be copied.
        curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
        curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

HttpAgent::~HttpAgent() {
    // Handles go first: curl refuses to free a share object while a handle is still attached to
    // it.
    for (CURL* h : impl_->idle) curl_easy_cleanup(h);
    if (impl_->share) curl_share_cleanup(impl_->share);
}

HttpRequest HttpAgent::request(std::string method, std::string url) {
    // shared_from_this() needs the agent to be owned by a shared_ptr already, as build() and
    // direct_agent() arrange; otherwise it throws.
    return HttpRequest(shared_from_this(), std::move(method), std::move(url));
}

// Copies the settings into a new agent, so later changes to this config do not reach it. An
// unreachable proxy passes here and shows up as "ProxyConnect" when a request is sent.
std::expected<std::shared_ptr<HttpAgent>, std::string> AgentConfig::build() const {
    if (proxy && !proxy_text_accepted(*proxy))
        return std::unexpected(fmt::format("the proxy {} is not usable", proxy->address()));
    return std::make_shared<HttpAgent>(*this);
}

// --- request ---------------------------------------------------------------

HttpRequest::HttpRequest(std::shared_ptr<HttpAgent> agent, std::string method, std::string url)
    : agent_(std::move(agent)), method_(std::move(method)), url_(std::move(url)) {}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
    // Appends without replacing: setting the same name twice sends two lines. json_body() adds its
    // Content-Type the same way.
    headers_.emplace_back(std::move(name), std::move(value));
    return *this;
}

// The new pair goes in before any fragment, since text after '#' is not sent to the server. Adding
// b = "x y" to /p?a=1#top gives /p?a=1&b=x%20y#top.
HttpRequest& HttpRequest::query(std::string_view name, std::string_view value) {
    auto hash = url_.find('#');
    std::string fragment;
    if (hash != std::string::npos) {
        fragment = url_.substr(hash);
        url_.erase(hash);
    }
    url_ += url_.find('?') == std::string::npos ? '?' : '&';
    url_ += percent_encode(name);
    url_ += '=';
    url_ += percent_encode(value);
    url_ += fragment;
    return *this;
}

HttpRequest& HttpRequest::body(std::string bytes) {
    // A second call replaces the body. An empty string still counts as a body, since start() tests
    // whether the optional is set and not its length.
    body_ = std::move(bytes);
    return *this;
}

HttpRequest& HttpRequest::json_body(std::string text) {
    header("Content-Type", "application/json");
    return body(std::move(text));
}

HttpRequest& HttpRequest::timeout(std::chrono::milliseconds t) {
    timeout_ = t;
    return *this;
}

HttpRequest& HttpRequest::stop_on(std::stop_token stop) {
    stop_ = std::move(stop);
    return *this;
}

namespace {

// One error for both ways to be cancelled, before the transfer in start() and during it in
// finish(), so callers see the same result.
const HttpError& cancelled_error() {
    static const HttpError error{"Io", "the request was cancelled"};
    return error;
}

// Called by the transfer while it runs, also while it only waits (about once
// a second); a non-zero answer aborts it.
int on_progress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // The pointer is the request's own stop token, set in start(), so the request must outlive the
    // transfer.
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

HttpRequest& HttpRequest::max_body(std::size_t bytes) {
    max_body_ = bytes;
    return *this;
}

HttpRequest& HttpRequest::body_prefix(std::size_t bytes) {
    body_prefix_ = bytes;
    return *this;
}

// --- one transfer ------------------------------------------------------------

HttpTransfer::HttpTransfer(const HttpRequest& request) : request_(request) {}

// Covers a transfer that start() refused or that never reached finish(). After finish() there is
// nothing left to release.
HttpTransfer::~HttpTransfer() { release(); }

// May run more than once, since each member is cleared after it is given up.
void HttpTransfer::release() {
    if (handle_) {
        // The header list is freed below and the error buffer belongs to this object, so the
        // handle must let go of both first. This has to precede checkin(), after which another
        // thread may already be using the handle.
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
        request_.agent_->impl().checkin(handle_);
        handle_ = nullptr;
    }
    curl_slist_free_all(header_list_);
    header_list_ = nullptr;
    delete sink_;
    sink_ = nullptr;
}

// Prepares the handle without sending anything. An empty result means the caller may run the
// transfer and must then pass curl's code to finish(); otherwise the returned error is the
// outcome.
std::optional<HttpError> HttpTransfer::start() {
    // Tested before a handle is taken, so a request stopped earlier costs nothing and does not go
    // out.
    if (request_.stop_.stop_requested()) return cancelled_error();
    init_curl_once();
    CURL* h = request_.agent_->impl().checkout();
    if (!h) return HttpError{"Io", "the HTTP client could not start a transfer"};
    handle_ = h;
    sink_ = new Sink();

    const AgentConfig& cfg = request_.agent_->config();
    sink_->max_body = request_.max_body_;
    sink_->prefix = request_.body_prefix_;

    curl_easy_setopt(h, CURLOPT_URL, request_.url_.c_str());
    // Keeps curl from using signals for time-outs, which is unsafe when transfers run on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_);
    if (request_.agent_->impl().share) curl_easy_setopt(h, CURLOPT_SHARE, request_.agent_->impl().share);
    // Limits the first URL, and the next option does the same for redirect targets. Another scheme
    // in the request's URL ends as "UnknownScheme".
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With a limit of 0 redirects are not followed, and a 3xx answer is returned as an ordinary
    // response.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, cfg.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, cfg.max_redirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cfg.connect_timeout.count()));
    // The request's own time-out takes precedence over the agent's. It is raised to at least 1 ms
    // below, because curl reads 0 as no limit.
    auto overall = request_.timeout_ ? request_.timeout_ : cfg.timeout;
    if (overall) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, overall->count())));
    // Curl counts this span in whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2. The minimum
    // of 1 matters because 0 would switch the check off.
    if (cfg.read_timeout) {
        // Below one byte a second for the whole span counts as no progress.
        const auto secs = std::max<std::int64_t>(1, (cfg.read_timeout->count() + 999) / 1000);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(secs));
    }
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding the client decodes: gzip, brotli...
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

    if (cfg.proxy) {
        std::string text = proxy_text(*cfg.proxy);
        // Curl copies string options, so `text` may go out of scope after this block. The request
        // body below is different.
        curl_easy_setopt(h, CURLOPT_PROXY, text.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYTYPE,
                         cfg.proxy->kind == ProxyKind::Socks5 ? static_cast<long>(CURLPROXY_SOCKS5)
                                                              : static_cast<long>(CURLPROXY_HTTP));
        // The route table decided: no environment list may bypass the proxy.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        // As separate options, a user name or password may contain ':' or '@' without being
        // escaped for a URL.
        if (cfg.proxy->credentials) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, cfg.proxy->credentials->user.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, cfg.proxy->credentials->password.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    } else {
        // Direct: never a proxy from the environment.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }

    const std::string& method = request_.method_;
    if (method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        // Tells curl to expect no body. With HEAD set merely as a custom method name, it would
        // wait for the body that Content-Length announces.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (request_.body_) {
        // The explicit size lets the body contain zero bytes; without it curl would stop at the
        // first one.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body_->size()));
        // Curl keeps this pointer and does not copy the bytes, so the request's body must stay
        // unchanged until the transfer ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request_.body_->data());
        // Setting POSTFIELDS switches the handle to POST, so a PUT with a body needs its method
        // name put back.
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "POST") {
        // A POST without a body needs a stated length of 0, or curl would try to read the data
        // from its read callback.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }

    bool has_expect = false;
    for (const auto& [name, value] : request_.headers_) {
        if (ascii_iequals(name, "Expect")) has_expect = true;
        // For curl "Name:" means remove that header, while "Name;" sends it with an empty value.
        // An empty X-Flag is therefore passed as "X-Flag;".
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        header_list_ = curl_slist_append(header_list_, line.c_str());
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    if (!has_expect) header_list_ = curl_slist_append(header_list_, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list_);

    Sink* transfer = sink_;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, transfer);

    // A default token can never be stopped, so such requests run without the callback. NOPROGRESS
    // must be 0 or curl does not call it.
    if (request_.stop_.stop_possible()) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request_.stop_);
    }
    return std::nullopt;
}

// Needs a start() that returned no error, since it uses the handle and the Sink unchecked. The
// outcome is copied or moved out before release() frees both, so it can be called once per
// transfer.
HttpResult HttpTransfer::finish(CURLcode code) {
    CURL* h = handle_;
    Sink& transfer = *sink_;
    HttpResult result;
    // A stop that arrives after the transfer has completed does not discard the response, because
    // `code` is then CURLE_OK.
    if (code == CURLE_ABORTED_BY_CALLBACK && request_.stop_.stop_requested()) {
        result = std::unexpected(cancelled_error());
    } else if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.prefix_full)) {
        HttpResponse response;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
        char* effective = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
        // The text belongs to the handle, so it is copied before the handle returns to the pool.
        if (effective) response.effective_url = effective;
        response.headers = std::move(transfer.headers);
        response.body = std::move(transfer.body);
        result = std::move(response);
    } else if (transfer.over_cap) {
        result = std::unexpected(
            HttpError{"BodyTooLarge", fmt::format("the response body is larger than {} bytes", *request_.max_body_)});
    } else {
        HttpError error = classify(h, code, request_.agent_->config().proxy.has_value(), errbuf_);
        // A proxy's tunnel answer has a head too, but no response code.
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // If a 200 head arrives and the body then times out, this is true. If the proxy's tunnel
        // opens but TLS fails, `head_done` is set while the status is 0, so it is false.
        error.after_head = transfer.head_done && status >= 200;
        result = std::unexpected(std::move(error));
    }
    release();
    return result;
}

HttpResult HttpRequest::send() const {
    HttpTransfer transfer(*this);
    // On this early return the destructor of `transfer` gives back whatever start() had taken.
    if (auto refused = transfer.start()) return std::unexpected(std::move(*refused));
    return transfer.finish(curl_easy_perform(transfer.handle()));
}

// --- process-wide agents ---------------------------------------------------

namespace {

// The mutex guards both members, which change together: `route` is the key under which `agent` was
// built.
struct AgentSlot {
    std::mutex mu;
    std::optional<ProxyRoute> route;
    std::shared_ptr<HttpAgent> agent;
};

AgentSlot& agent_slot() {
    // Deliberately not deleted, so no static destructor can remove the slot while a thread still
    // uses it at exit.
    static AgentSlot* slot = new AgentSlot();
    return *slot;
}

}  // namespace

std::shared_ptr<HttpAgent> direct_agent() {
    // Built once, shared by every direct request, kept for the whole process.
    static auto* agent = new std::shared_ptr<HttpAgent>(std::make_shared<HttpAgent>(AgentConfig{}));
    return *agent;
}

std::shared_ptr<HttpAgent> agent_for_url(std::string_view url) {
    Route route = route_for_url(url);
    if (!route) return direct_agent();
    AgentSlot& slot = agent_slot();
    // Held while building too, so two threads asking for the same new route get one agent. Routes
    // A, A, B, A build three agents, because the slot remembers one route.
    std::lock_guard lock(slot.mu);
    if (slot.agent && slot.route == route) return slot.agent;
    AgentConfig config;
    config.proxy = route;
    auto built = config.build();
    if (!built) return direct_agent();
    slot.route = std::move(route);
    slot.agent = *built;
    return slot.agent;
}

// Returns settings instead of an agent, so the caller can change time-outs or redirects before
// build(). The shared slot is neither read nor changed.
AgentConfig proxied_agent_for(std::string_view url) {
    AgentConfig config;
    Route route = route_for_url(url);
    if (route && proxy_text_accepted(*route)) config.proxy = std::move(route);
    return config;
}

void reset_agent_cache() {
    AgentSlot& slot = agent_slot();
    std::lock_guard lock(slot.mu);
    // Requests already made keep the old agent alive through their own shared_ptr. The next
    // proxied request builds a new one, even for the same route.
    slot.route.reset();
    slot.agent.reset();
}

HttpRequest proxied_get(std::string url) { return proxied_request("GET", std::move(url)); }
HttpRequest proxied_post(std::string url) { return proxied_request("POST", std::move(url)); }

HttpRequest proxied_request(std::string method, std::string url) {
    // Must come before `url` is moved from. The route is chosen here once: later query() calls and
    // redirects to another host stay with this agent.
    auto agent = agent_for_url(url);
    return HttpRequest(std::move(agent), std::move(method), std::move(url));
}

}  // namespace qivo::app
