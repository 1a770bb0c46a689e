#include "streaming/clients/kick_relay.hpp"

#include "app/app.hpp"
#include "app/proxy_client.hpp"
#include "streaming/clients/kick_proxy.hpp"

namespace qivo::streaming::chat {

std::vector<std::string> kick_relay_urls(const std::vector<std::string>& bases, std::string_view path,
                                         std::string_view user_id) {
    std::vector<std::string> urls;
    urls.reserve(bases.size());
    const std::string id = app::percent_encode(user_id);
    for (const auto& base : bases) {
        std::string url;
        if (base.starts_with("https://")) url = "wss://" + base.substr(8);
        else if (base.starts_with("http://")) url = "ws://" + base.substr(7);
        else url = base;
        url += path;
        url += id;
        urls.push_back(std::move(url));
    }
    return urls;
}

std::optional<WsConnection> open_kick_relay(app::App& app, std::string_view path, std::string_view user_id,
                                           std::stop_token stop) {
    auto options = ws_options(app);
    options.stop = std::move(stop);
    for (const auto& url : kick_relay_urls(kick_proxy_bases(), path, user_id))
        if (auto connection = ws_connect(url, options)) return connection;
    return std::nullopt;
}

RelayEnd run_kick_relay_loop(app::App& app, WsConnection& connection, const RelayHandlers& handlers) {
    Clock& clock = app.clock();
    Clock::Instant last_ping = clock.now();
    Clock::Instant last_refresh = last_ping;
    for (;;) {
        WsEvent event = connection.read();
        switch (event.kind) {
        case WsEventKind::Text:
            if (event.data != "pong") handlers.on_text(app, event.data);
            break;
        case WsEventKind::Close:
        case WsEventKind::Failed:
        case WsEventKind::Stopped:
            return RelayEnd::Closed;
        case WsEventKind::TimedOut: {
            if (!handlers.wanted(app)) {
                connection.close();
                return RelayEnd::NotWanted;
            }
            const auto now = clock.now();
            if (now - last_ping >= kKickRelayPingEvery) {
                last_ping = now;
                if (!connection.send_text("ping")) return RelayEnd::Closed;
            }
            if (now - last_refresh >= kKickSubscriptionRefreshEvery) {
                last_refresh = now;
                // A refresh the pool refuses waits for the next one.
                (void)app.runtime().spawn_blocking([&app, refresh = handlers.refresh] { refresh(app); });
            }
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace qivo::streaming::chat
