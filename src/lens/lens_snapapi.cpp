/*
 * Forwards one kind of POST from the lens page to a remote API and brings the answer back with
 * CORS headers. The route checks the query, the token and the method name in that order, filters
 * the headers, and hands a self-contained SnapApiRequest to the blocking pool, where
 * forward_snap_api_call does the network work. OPTIONS requests are answered directly by
 * preflight(). The endpoint is shared by the whole process behind a mutex, and a call works on its
 * own copy of it.
 */
#include "lens/lens_snapapi.hpp"

#include <mutex>

#include "app/app.hpp"
#include "app/proxy_client.hpp"
#include "core/text.hpp"
#include "game/gsi_shared.hpp"
#include "lens/lens_hub.hpp"

namespace qivo::lens {

namespace {

std::mutex g_endpoint_mu;
SnapApiEndpoint g_endpoint;

constexpr std::string_view kDefaultAllowHeaders = "authorization,content-type,x-grpc-web,x-snap-client-user-agent";

// Expects a lowered name: "Grpc-Status" would not match, which is why forward_snap_api_call lowers
// names first.
bool is_lower_grpc_or_type(std::string_view lower) { return lower == "content-type" || lower.starts_with("grpc-"); }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// RFC 9110 token characters.
bool valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// No control character but tab.
bool valid_reply_header_value(std::string_view value) {
    // Read as unsigned, because where char is signed the bytes from 128 up would be negative and
    // count as below 32. Such bytes are accepted here, while forwardable_header_value refuses
    // them.
    for (unsigned char c : value)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

void set_header(game::HttpResponse& res, std::string_view name, std::string value) {
    // Removes earlier headers of that name in any letter case, so exactly one is left. Browsers
    // reject a reply with two access-control-allow-origin values.
    std::erase_if(res.headers, [&](const auto& h) { return ascii_iequals(h.first, name); });
    res.headers.emplace_back(std::string(name), std::move(value));
}

void add_snapapi_cors_headers(game::HttpResponse& res) {
    set_header(res, "access-control-allow-origin", "*");
    set_header(res, "access-control-expose-headers", "grpc-status,grpc-message,content-type");
}

// Error answers carry the CORS headers too; without them a browser hides the status and text from
// a page of another origin.
game::HttpResponse text_answer(unsigned status, std::string body) {
    auto res = game::HttpResponse::text(status, std::move(body));
    add_snapapi_cors_headers(res);
    return res;
}

game::HttpResponse reply_answer(SnapApiReply reply) {
    game::HttpResponse res;
    // A status outside 100 to 999, such as the default 0, is answered as 502.
    res.status = reply.status >= 100 && reply.status <= 999 ? reply.status : 502;
    res.body = std::move(reply.body);
    bool typed = false;
    for (auto& [name, value] : reply.headers) {
        // An unfit header is skipped by itself; the others and the body still go through.
        if (!valid_header_name(name) || !valid_reply_header_value(value)) continue;
        typed = typed || ascii_iequals(name, "content-type");
        res.headers.emplace_back(std::move(name), std::move(value));
    }
    if (!typed) res.headers.emplace_back("content-type", "application/octet-stream");
    add_snapapi_cors_headers(res);
    return res;
}

game::HttpResponse preflight(const game::HttpRequest& req) {
    std::string allowed(kDefaultAllowHeaders);
    // The list the browser asks for is echoed into a reply header, so it must be plain printable
    // text. If it holds a line break, for example, the default list stands.
    if (auto asked = req.header("access-control-request-headers"); asked && forwardable_header_value(*asked))
        allowed = std::string(*asked);
    game::HttpResponse res = game::HttpResponse::empty(204);
    add_snapapi_cors_headers(res);
    res.headers.emplace_back("access-control-allow-methods", "POST,OPTIONS");
    res.headers.emplace_back("access-control-allow-headers", std::move(allowed));
    res.headers.emplace_back("access-control-max-age", "600");
    return res;
}

}  // namespace

SnapApiEndpoint snap_api_endpoint() {
    std::lock_guard lock(g_endpoint_mu);
    return g_endpoint;
}

void set_snap_api_endpoint(SnapApiEndpoint endpoint) {
    std::lock_guard lock(g_endpoint_mu);
    g_endpoint = std::move(endpoint);
}

// Compares exactly, so the name must already be in lower case. The dropped names describe the
// page's own connection or are supplied anew: "origin", for one, is set by forward_snap_api_call.
// "authorization" is not among them and passes.
bool is_forwardable_request_header(std::string_view name) {
    static constexpr std::string_view kDropped[] = {
        "host",    "connection", "keep-alive", "proxy-connection", "transfer-encoding", "te",     "trailer",
        "upgrade", "content-length", "accept-encoding", "origin", "referer", "cookie", "proxy-authorization"};
    if (name.starts_with("sec-")) return false;
    for (auto d : kDropped)
        if (name == d) return false;
    return true;
}

bool forwardable_header_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 32 || c > 126) && c != '\t') return false;
    return true;
}

Result<SnapApiReply> forward_snap_api_call(SnapApiRequest request) {
    // One copy for the whole call, so base and timeout belong together even if the endpoint is
    // replaced meanwhile, and the mutex is not held during the network work.
    const SnapApiEndpoint endpoint = snap_api_endpoint();
    // Trailing slashes are stripped so that exactly one joins the parts: a base ending in "//" and
    // the method "a/B" give a single "/" before "a/B".
    std::string url = endpoint.base;
    while (url.ends_with('/')) url.pop_back();
    url += '/';
    url += request.method;
    app::HttpRequest post = app::proxied_post(std::move(url));
    for (auto& [name, value] : request.headers) post.header(std::move(name), std::move(value));
    // Relies on has_content_type agreeing with the header list; whoever fills the request must
    // keep the two in step.
    if (!request.has_content_type) post.header("Content-Type", "application/grpc-web+proto");
    post.header("Origin", std::move(request.origin));
    post.body(std::move(request.body)).timeout(endpoint.timeout).body_prefix(kSnapReplyBodyLimit);
    auto sent = post.send();
    if (!sent) {
        // The prefix tells a call that got no answer from one that broke off after the reply's
        // head. An HTTP error status does not come this way but is passed on as a reply.
        return fail((sent.error().after_head ? "snap api read failed: " : "snap api unreachable: ") +
                    sent.error().text());
    }
    SnapApiReply reply;
    reply.status = static_cast<std::uint16_t>(sent->status);
    for (const auto& [name, value] : sent->headers) {
        std::string lower = lowered(name);
        if (!is_lower_grpc_or_type(lower)) continue;
        // The first header of a name wins: "Grpc-Status: 0" followed by "grpc-status: 2" leaves
        // one "grpc-status" with 0.
        bool seen = false;
        for (const auto& kept : reply.headers) seen = seen || kept.first == lower;
        if (!seen) reply.headers.emplace_back(std::move(lower), value);
    }
    reply.body = std::move(sent->body);
    return reply;
}

game::Router snapapi_routes(app::App& app, std::shared_ptr<LensHub> hub) {
    auto gsi = app.states().get<game::GsiShared>();
    // Built once with the routes and copied into the handler, so the port has to be stored before
    // this runs. Without the game state the port is 0.
    const std::string origin = "http://localhost:" + std::to_string(gsi ? gsi->port.load() : 0);
    game::Router router;
    router.add(game::Route{
        "POST", "/lens/snapapi/*method", nullptr, nullptr,
        [&app, hub, origin](game::HttpRequest& req, game::DeferredAnswer answer) {
            auto query = read_lens_ws_query(req.target);
            if (!query) return answer(game::HttpResponse::text(400, query.error()));
            if (!lens_token_ok(*hub, query->token)) return answer(text_answer(403, "invalid token"));
            // Must match the whole method name, so a request for another method ends here and
            // nothing is sent out.
            if (req.wildcard != kSnapGetGroupMethod) return answer(text_answer(404, "method not proxied"));
            SnapApiRequest call;
            call.method = req.wildcard;
            for (auto& [name, value] : req.header_list) {
                if (!is_forwardable_request_header(name) || !forwardable_header_value(value)) continue;
                // Looked at before the next statement moves the name away. Once set, the flag
                // stays set for the remaining headers.
                call.has_content_type = call.has_content_type || name == "content-type";
                call.headers.emplace_back(std::move(name), std::move(value));
            }
            call.origin = origin;
            call.body = std::move(req.body);
            // The job owns the call and a copy of answer, so it needs nothing of req when it runs
            // later, and answer can still be used below if the pool refuses the job. It is mutable
            // so that the call can be moved out.
            auto job = [call = std::move(call), answer]() mutable {
                game::HttpResponse res;
                try {
                    auto outcome = forward_snap_api_call(std::move(call));
                    res = outcome ? reply_answer(std::move(*outcome)) : text_answer(502, std::move(outcome.error()));
                } catch (const std::exception& e) {
                    // A standard exception becomes a 502 here, so the waiting request still gets
                    // its answer.
                    res = text_answer(502, std::string("proxy task failed: ") + e.what());
                }
                answer(std::move(res));
            };
            if (!app.runtime().spawn_blocking(std::move(job)))
                answer(text_answer(502, "proxy task failed: the blocking pool refused the job"));
        }});
    router.add(game::Route{"OPTIONS", "/lens/snapapi/*method",
                           [](game::HttpRequest& req) { return preflight(req); }, nullptr});
    return router;
}

}  // namespace qivo::lens
