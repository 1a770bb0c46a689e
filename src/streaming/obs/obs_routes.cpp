#include "streaming/obs/obs_routes.hpp"

#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/json_record.hpp"
#include "core/panic.hpp"
#include "game/gsi_shared.hpp"
#include "game/hub_socket.hpp"
#include "game/overlay.hpp"
#include "streaming/betting/markets.hpp"
#include "streaming/bot/leaderboard.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/obs/obs_hub.hpp"
#include "web/asset_set.hpp"

namespace qivo::streaming::obs {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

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

// --- snapshot ------------------------------------------------------------------

namespace {

template <class T>
json value_of(const T& record) {
    json out;
    write_json_value(record, out);
    return out;
}

// The effective configuration as the page may see it: the GIF service key
// is held in the clear in memory and never leaves the program.
json page_streaming_config(const config::StreamingConfig& cfg) {
    json out = config::streaming_config_to_json_value(cfg);
    if (auto giphy = out.find("giphy"); giphy != out.end() && giphy->is_object() && giphy->contains("apiKey"))
        (*giphy)["apiKey"] = "";
    return out;
}

}  // namespace

json build_obs_snapshot(app::App& app) {
    json snap = json::object();
    if (auto gsi = app.states().get<game::GsiShared>()) {
        {
            std::lock_guard lock(gsi->state_mu);
            snap["gsiState"] = gsi->state;
        }
        std::lock_guard lock(gsi->connected_mu);
        snap["gsiConnected"] = gsi->connected;
    } else {
        snap["gsiState"] = json::object();
        snap["gsiConnected"] = false;
    }

    auto st = app.states().get<engine::StreamingState>();
    if (st) {
        std::optional<engine::EffectsStatus> status;
        {
            std::lock_guard lock(st->effects_status_last.mu);
            status = st->effects_status_last.value;
        }
        snap["effectsStatus"] = status ? value_of(*status) : json(nullptr);

        std::deque<engine::ActivityItem> activity;
        {
            std::lock_guard lock(st->activity.mu);
            activity = st->activity.value;
        }
        json items = json::array();
        for (const auto& item : activity) items.push_back(value_of(item));
        snap["activity"] = std::move(items);

        std::optional<bot::RaffleWinner> last;
        {
            std::lock_guard lock(st->engage_state.mu);
            last = st->engage_state.value.last_raffle;
        }
        snap["lastRaffle"] = last ? value_of(*last) : json(nullptr);

        std::optional<config::StreamingConfig> cfg;
        {
            std::lock_guard lock(st->config_cache.mu);
            if (st->config_cache.value) cfg = config::clone_streaming_config(*st->config_cache.value);
        }
        snap["streamingConfig"] = cfg ? page_streaming_config(*cfg) : json(nullptr);

        auto bets = betting::streaming_bet_state(app);
        snap["betState"] = bets ? value_of(*bets) : json(nullptr);
        snap["leaderboardState"] = bot::build_leaderboard(app);
    } else {
        for (const char* key : {"effectsStatus", "lastRaffle", "streamingConfig", "betState", "leaderboardState"})
            snap[key] = nullptr;
        snap["activity"] = json::array();
    }

    auto hud = game::get_active_hud(app);
    snap["hud"] = hud ? std::move(*hud) : json(nullptr);
    auto hub = app.states().get<ObsHub>();
    snap["giphyOnObs"] = hub ? hub->giphy_on_obs.load() : true;
    snap["effectsOnObs"] = hub ? hub->effects_on_obs.load() : true;
    return snap;
}

// --- the built-in page -----------------------------------------------------------

std::string_view builtin_obs_page() {
    static constexpr std::string_view kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Qivo OBS source</title>
<style>
  html, body { margin: 0; background: transparent; color: #cde8f5;
    font: 13px/1.5 'Chakra Petch', ui-monospace, Menlo, Consolas, monospace; }
  #status { position: fixed; top: 8px; left: 8px; padding: 4px 10px; border-radius: 6px;
    border: 1px solid #22d3ee55; background: #06121aee; }
  #log { position: fixed; top: 40px; left: 8px; right: 8px; bottom: 8px; overflow: auto;
    white-space: pre-wrap; word-break: break-word; border: 1px solid #16323f; background: #040c12cc;
    border-radius: 6px; padding: 8px; }
</style>
</head>
<body>
<div id="status">Qivo OBS source — <span id="state">connecting…</span></div>
<div id="log"></div>
<script>
(function () {
  var token = new URLSearchParams(location.search).get("token") || "";
  var scheme = location.protocol === "https:" ? "wss" : "ws";
  var url = scheme + "://" + location.host + "/obs/ws?token=" + encodeURIComponent(token);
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
    };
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
    return kPage;
}

// --- sessions --------------------------------------------------------------------

namespace {

void emit_count(app::App& app, std::string_view event, std::uint64_t value) {
    (void)app.shell().emit(event, std::to_string(value));
}

// Takes one from a counter, never below 0; the value read after.
std::uint64_t count_down(std::atomic<std::uint64_t>& counter) {
    std::uint64_t v = counter.load();
    while (v > 0 && !counter.compare_exchange_weak(v, v - 1)) {
    }
    return counter.load();
}

class ObsSession : public game::HubSocket, public std::enable_shared_from_this<ObsSession> {
public:
    ObsSession(app::App& app, std::shared_ptr<ObsHub> hub, game::SocketSlot slot, bool preview, tcp::socket socket,
               beast::http::request<beast::http::string_body> request)
        : HubSocket(std::move(socket), std::move(request)),
          app_(app),
          hub_(std::move(hub)),
          slot_(std::move(slot)),
          preview_(preview) {}

    void start() {
        asio::co_spawn(ws_.get_executor(), [self = shared_from_this()] { return self->run(); }, asio::detached);
    }

private:
    asio::awaitable<void> run() {
        auto self = shared_from_this();
        const std::uint64_t clients = ++hub_->client_count;
        emit_count(app_, "obs:client_count", clients);
        if (!preview_) emit_count(app_, "obs:source_count", ++hub_->source_count);

        if (co_await accept(kObsPageMessageMax)) co_await serve();

        close_socket();
        emit_count(app_, "obs:client_count", count_down(hub_->client_count));
        if (!preview_) emit_count(app_, "obs:source_count", count_down(hub_->source_count));
    }

    asio::awaitable<void> serve() {
        app::App& app = app_;
        const std::function<std::string()> make = [&app] {
            return obs_envelope("snapshot", build_obs_snapshot(app).dump(-1, ' ', false, json::error_handler_t::replace));
        };
        std::string snapshot = co_await text_from_pool(app_, "obs", make);
        if (!co_await write(snapshot, hub_->write_bound)) co_return;

        // Only now: what was broadcast while the snapshot was built is not
        // this page's.
        ObsChannel::Receiver receiver = hub_->channel.subscribe();
        start_reading(shared_from_this(), nullptr);
        const std::weak_ptr<ObsSession> weak = weak_from_this();
        const auto pick = [](const std::string& text) { return &text; };
        co_await relay(receiver, weak, hub_->write_bound, pick);
    }

    app::App& app_;
    std::shared_ptr<ObsHub> hub_;
    game::SocketSlot slot_;
    const bool preview_;
};

}  // namespace

void run_obs_client_session(app::App& app, std::shared_ptr<ObsHub> hub, bool preview,
                            std::shared_ptr<game::WsUpgrade> up) {
    auto taken = game::session_socket(app, up, hub, hub->sockets, kObsMaxSessions);
    if (!taken) return;
    std::make_shared<ObsSession>(app, std::move(hub), std::move(taken->slot), preview, std::move(taken->socket),
                                 std::move(up->request))
        ->start();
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
            auto q = game::read_query_fields(up->info.target, {"token", "preview"});
            if (!q) return game::answer_upgrade_plain(std::move(up), HttpResponse::text(400, q.error()));
            if (!hub || !obs_hub_token_ok(*hub, query_value(*q, "token")))
                return game::answer_upgrade_plain(std::move(up), HttpResponse::empty(403));
            run_obs_client_session(app, hub, query_value(*q, "preview") == "1", std::move(up));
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
