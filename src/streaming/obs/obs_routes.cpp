#include "streaming/obs/obs_routes.hpp"

#include <map>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "streaming/engine/obs_hub.hpp"
#include "web/asset_set.hpp"

namespace qivo::streaming::obs {

// --- front-end files -----------------------------------------------------------

namespace {

std::shared_ptr<const web::AssetSet> asset_set(app::App& app) {
    if (auto registered = app.states().get<web::AssetSet>()) return registered;
    static const auto embedded = std::make_shared<const web::EmbeddedAssetSet>();
    return embedded;
}

// The file for a path: as it is, then with ".html", then "/index.html". No
// fallback to the main page: a missing file is missing.
std::optional<web::ServedAsset> resolve_asset(app::App& app, std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    while (path.starts_with('/')) path.remove_prefix(1);
    std::string name = path.empty() ? std::string("index.html") : std::string(path);
    auto set = asset_set(app);
    for (const char* suffix : {"", ".html", "/index.html"})
        if (auto found = set->find(name + suffix)) return found;
    return std::nullopt;
}

// A header value may hold visible characters, blanks and tabs only.
bool valid_header_value(std::string_view v) {
    for (unsigned char c : v)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

}  // namespace

std::optional<game::HttpResponse> serve_embedded_asset(app::App& app, std::string_view path) {
    auto asset = resolve_asset(app, path);
    if (!asset) return std::nullopt;
    if (!valid_header_value(asset->content_type)) return game::HttpResponse::text(500, "failed to parse header value");
    game::HttpResponse res;
    res.status = 200;
    res.headers.emplace_back("content-type", std::move(asset->content_type));
    res.headers.emplace_back("cache-control", "no-store");
    res.body.assign(asset->bytes.begin(), asset->bytes.end());
    return res;
}

bool has_lens_page_asset(app::App& app) { return resolve_asset(app, "/lens.html").has_value(); }

// --- the built-in page -----------------------------------------------------------

namespace {

// What connects to one of this server's sockets and logs each message it
// brings, newest first; message text goes in as textContent only.
constexpr std::string_view kSocketLogPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>__TITLE__</title>
<style>
  html, body { margin: 0; background: __BACKGROUND__; color: #cde8f5;
    font: 13px/1.5 'Chakra Petch', ui-monospace, Menlo, Consolas, monospace; }
  #status { position: fixed; top: 8px; left: 8px; padding: 4px 10px; border-radius: 6px;
    border: 1px solid #22d3ee55; background: #06121aee; }
  #log { position: fixed; top: 40px; left: 8px; right: 8px; bottom: 8px; overflow: auto;
    white-space: pre-wrap; word-break: break-word; border: 1px solid #16323f; __LOG_BACKGROUND__border-radius: 6px; padding: 8px; }
</style>
</head>
<body>
<div id="status">__TITLE__ — <span id="state">connecting…</span></div>
<div id="log"></div>
<script>
(function () {
  var token = new URLSearchParams(location.search).get("token") || "";
  var scheme = location.protocol === "https:" ? "wss" : "ws";
  var url = scheme + "://" + location.host + "__SOCKET__?token=" + encodeURIComponent(token);
  var state = document.getElementById("state");
  var log = document.getElementById("log");
  var delay = 1000;
  function add(text) {
    var line = document.createElement("div");
    line.textContent = "[" + new Date().toLocaleTimeString() + "] " + text;
    log.insertBefore(line, log.firstChild);
  }
  function connect() {
    var ws = new WebSocket(url);
    ws.onopen = function () {
      state.textContent = "connected ✓";
      state.style.color = "#22d3ee";
      delay = 1000;
__ON_OPEN__    };
    ws.onmessage = function (ev) {
      var text;
      try {
        var msg = JSON.parse(ev.data);
        text = msg.type + " " + String(JSON.stringify(msg.payload)).slice(0, 200);
      } catch (e) {
        text = String(ev.data);
      }
      add(text);
    };
    ws.onclose = function () {
      state.textContent = "disconnected — retrying";
      state.style.color = "";
      setTimeout(connect, delay);
      delay = Math.min(delay * 2, 30000);
    };
    ws.onerror = function () { ws.close(); };
  }
  connect();
})();
</script>
</body>
</html>
)PAGE";

void replace_each(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string socket_log_page(const SocketLogPage& page) {
    std::string out(kSocketLogPage);
    replace_each(out, "__TITLE__", page.title);
    replace_each(out, "__BACKGROUND__", page.background);
    replace_each(out, "__LOG_BACKGROUND__",
                 page.log_background.empty() ? std::string() : "background: " + std::string(page.log_background) + ";\n    ");
    replace_each(out, "__SOCKET__", page.socket_path);
    replace_each(out, "__ON_OPEN__", page.on_open);
    return out;
}

std::string_view builtin_obs_page() {
    static const std::string page = socket_log_page(
        {.title = "Qivo OBS source", .background = "transparent", .log_background = "#040c12cc", .socket_path = "/obs/ws"});
    return page;
}


namespace {

std::string query_value(const std::map<std::string, std::string>& q, const char* key) {
    auto it = q.find(key);
    return it == q.end() ? std::string() : it->second;
}

}  // namespace

game::Router obs_hub_router(app::App& app, std::shared_ptr<ObsHub> hub) {
    using game::HttpRequest;
    using game::HttpResponse;
    game::Router router;
    router.add(game::Route{
        "GET", "/obs",
        [&app, hub](HttpRequest& req) {
            auto q = game::read_query_fields(req.target, {"token", "preview"});
            if (!q) return HttpResponse::text(400, q.error());
            if (!hub || !obs_hub_token_ok(*hub, query_value(*q, "token"))) return HttpResponse::text(403, "invalid token");
            if (auto own = serve_embedded_asset(app, "/obs.html")) return std::move(*own);
            auto page = HttpResponse::text(200, std::string(builtin_obs_page()), "text/html; charset=utf-8");
            page.headers.emplace_back("cache-control", "no-store");
            return page;
        },
        nullptr});
    router.add(game::Route{
        "GET", "/obs/ws", nullptr, [&app, hub](std::shared_ptr<game::WsUpgrade> up) {
            auto q = game::read_query_fields(game::upgrade_request(*up).target, {"token", "preview"});
            if (!q) return game::answer_upgrade_plain(std::move(up), HttpResponse::text(400, q.error()));
            const auto era = hub ? hub->token.era_of(query_value(*q, "token")) : std::nullopt;
            if (!era) return game::answer_upgrade_plain(std::move(up), HttpResponse::empty(403));
            run_obs_client_session(app, hub, query_value(*q, "preview") == "1", *era, std::move(up));
        }});
    router.add(game::Route{"GET", "/assets/*path",
                           [&app](HttpRequest& req) {
                               auto asset = serve_embedded_asset(app, "/assets/" + req.wildcard);
                               return asset ? std::move(*asset) : HttpResponse::empty(404);
                           },
                           nullptr});
    return router;
}

}  // namespace qivo::streaming::obs
