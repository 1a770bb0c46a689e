// The lens routes on the local server: the lens page, its socket, the idle
// page, the remote viewer page and the Camera Kit proxy.
#include <utility>

#include "app/app.hpp"
#include "lens/lens_bridge.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_snapapi.hpp"
#include "lens/lens_socket.hpp"
#include "lens/lens_routes.hpp"
#include "streaming/obs/obs_routes.hpp"

namespace qivo::lens {

std::string_view lens_idle_page() {
    static constexpr std::string_view kPage =
        "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Qivo VirtualCam (idle)</title></head>"
        "<body style=\"margin:0;background:#06121a\"></body></html>\n";
    return kPage;
}

std::string_view lens_fallback_page() {
    static const std::string page = streaming::obs::socket_log_page(
        {.title = "Qivo Lens Cam",
         .background = "#06121a",
         .log_background = "",
         .socket_path = "/lens/ws",
         .on_open = "      ws.send(JSON.stringify({ t: \"status\", payload: { state: \"error\", cameraOk: false, consentOk: false,\n"
                    "        activeLensId: \"\", error: \"dev fallback page \u2014 the real lens client ships with the app build\" } }));\n"});
    return page;
}

std::string_view lens_view_fallback_page() {
    static constexpr std::string_view kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Qivo Lens (remote)</title>
<style>
  html, body { margin: 0; width: 100%; height: 100%; background: #000; overflow: hidden; }
  img { width: 100%; height: 100%; object-fit: contain; display: block; }
</style>
</head>
<body>
<img id="frame" alt="">
<script>
(function () {
  var q = new URLSearchParams(location.search);
  var token = q.get("token") || "";
  var hub = q.get("hub") || location.host;
  var scheme = location.protocol === "https:" ? "wss" : "ws";
  var url = scheme + "://" + hub + "/lens/ws?token=" + encodeURIComponent(token) + "&view=1";
  var img = document.getElementById("frame");
  var current = null;
  var delay = 1000;
  function connect() {
    var ws = new WebSocket(url);
    ws.binaryType = "blob";
    ws.onopen = function () { delay = 1000; };
    ws.onmessage = function (ev) {
      if (typeof ev.data === "string") return;
      var next = URL.createObjectURL(ev.data);
      img.src = next;
      if (current) URL.revokeObjectURL(current);
      current = next;
    };
    ws.onclose = function () {
      setTimeout(connect, delay);
      delay = Math.min(delay * 2, 15000);
    };
    ws.onerror = function () { ws.close(); };
  }
  connect();
})();
</script>
</body>
</html>
)PAGE";
    return kPage;
}

namespace {

using game::HttpRequest;
using game::HttpResponse;

HttpResponse html_page(std::string_view page) {
    auto res = HttpResponse::text(200, std::string(page), "text/html; charset=utf-8");
    res.headers.emplace_back("cache-control", "no-store");
    return res;
}

// The embedded page when the build carries it, else the built-in one; the
// token is checked first.
HttpResponse token_page(app::App& app, const LensHub& hub, const HttpRequest& req, std::string_view asset,
                        std::string_view fallback) {
    auto q = read_lens_ws_query(req.target);
    if (!q) return HttpResponse::text(400, q.error());
    if (!lens_token_ok(hub, q->token)) return HttpResponse::text(403, "invalid token");
    if (auto own = streaming::obs::serve_embedded_asset(app, asset)) return std::move(*own);
    return html_page(fallback);
}

}  // namespace

game::Router lens_routes(app::App& app, std::shared_ptr<LensHub> hub) {
    game::Router router;
    router.add(game::Route{"GET", "/lens",
                           [&app, hub](HttpRequest& req) {
                               return token_page(app, *hub, req, "/lens.html", lens_fallback_page());
                           },
                           nullptr});
    router.add(game::Route{
        "GET", "/lens/ws", nullptr,
        [&app, hub](std::shared_ptr<game::WsUpgrade> up) {
            auto q = read_lens_ws_query(game::upgrade_request(*up).target);
            if (!q) return game::answer_upgrade_plain(std::move(up), HttpResponse::text(400, q.error()));
            const auto era = hub->token.era_of(q->token);
            if (!era) return game::answer_upgrade_plain(std::move(up), HttpResponse::empty(403));
            if (query_flag(q->view)) return serve_lens_viewer(app, hub, std::move(up), *era);
            auto params = lens_page_params(*q, game::upgrade_request(*up).peer_address);
            params.token_era = *era;
            serve_lens_page_socket(app, hub, std::move(up), std::move(params));
        }});
    router.add(game::Route{"GET", "/lens/idle", [](HttpRequest&) { return html_page(lens_idle_page()); }, nullptr});
    router.add(game::Route{"GET", "/lens/view",
                           [&app, hub](HttpRequest& req) {
                               return token_page(app, *hub, req, "/lens-view.html", lens_view_fallback_page());
                           },
                           nullptr});
    router.add(game::Route{"GET", "/lens/bridge",
                           [&app, hub](HttpRequest& req) {
                               auto q = read_lens_ws_query(req.target);
                               if (!q) return HttpResponse::text(400, q.error());
                               if (!lens_token_ok(*hub, q->token)) return HttpResponse::text(403, "invalid token");
                               return HttpResponse::text(200, serve_bridge_script(app));
                           },
                           nullptr});
    router.add(game::Route{"GET", "/setup",
                           [&app, hub](HttpRequest& req) {
                               auto res = HttpResponse::text(200, serve_setup_request(app, *hub, req.peer_address),
                                                             "text/html; charset=utf-8");
                               res.headers.emplace_back("cache-control", "no-store");
                               return res;
                           },
                           nullptr});
    router.merge(snapapi_routes(app, std::move(hub)));
    return router;
}

}  // namespace qivo::lens
