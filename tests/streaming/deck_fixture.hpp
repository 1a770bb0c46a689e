#pragma once
// The deck companion on the real local server at 127.0.0.1:0, with its
// hub made from the settings store, the command dispatcher, and devices
// spoken to by the WebSocket connector.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "accounts_fixture.hpp"
#include "app/dispatcher.hpp"
#include "game/gsi_server.hpp"
#include "game/gsi_shared.hpp"
#include "game/http_server.hpp"
#include "program/game_wiring.hpp"
#include "relay_fixture.hpp"
#include "streaming/clients/ws_connect.hpp"
#include "streaming/hub/deck_hub.hpp"
#include "streaming/hub/deck_routes.hpp"
#include "support/http_client.hpp"
#include "web/asset_set.hpp"
#include "program/command_bindings.hpp"

namespace qivo::streaming::hub {

class DeckFixture : public engine::AccountsFixture {
protected:
    void SetUp() override {
        platform::WindowConfig main;
        main.label = "main";
        main.url = "index.html";
        ASSERT_TRUE(shell_.create_window(main));
        app_.states().put(std::shared_ptr<web::AssetSet>(assets_));
        hub_ = init_deck_hub(app_);
        hub_->enabled = true;
        token_ = deck_hub_token(*hub_);
        auto fd = game::bind_gsi_listener(0, false);
        ASSERT_TRUE(fd) << fd.error();
        port_ = *game::local_port(*fd);
        gsi_ = std::make_shared<game::GsiShared>("gsi-token", port_, false);
        app_.states().put(gsi_);
        dispatcher_ = std::make_shared<app::Dispatcher>(app_);
        program::bind_all_commands(*dispatcher_);
        app::install_dispatcher(app_, dispatcher_);
        ASSERT_TRUE(game::spawn_gsi_server(app_, gsi_, *fd, program::local_route_groups(app_, {nullptr, hub_, nullptr})));
    }

    std::optional<testing::HttpReply> get(const std::string& target) { return testing::http_request(port_, "GET", target); }
    std::optional<testing::HttpReply> upgrade(const std::string& target) { return testing::ws_upgrade_reply(port_, target); }
    // A device connection with the current token and the query's other keys.
    std::optional<chat::WsConnection> open_device(const std::string& query, std::optional<std::string> token = {}) {
        return chat::ws_connect("ws://127.0.0.1:" + std::to_string(port_) + "/deck/ws?token=" + token.value_or(token_) +
                                (query.empty() ? "" : "&" + query));
    }
    // The next text frame (pings and pongs skipped); empty on anything else.
    static std::string next_text(chat::WsConnection& ws) {
        for (;;) {
            auto ev = ws.read();
            if (ev.kind == chat::WsEventKind::Text) return ev.data;
            if (ev.kind != chat::WsEventKind::Ping && ev.kind != chat::WsEventKind::Pong) return {};
        }
    }
    // Opens a device and reads its snapshot; none when either fails.
    std::optional<chat::WsConnection> connected_device(const std::string& query) {
        auto ws = open_device(query);
        if (!ws) return std::nullopt;
        auto snapshot = nlohmann::json::parse(next_text(*ws), nullptr, false);
        if (!snapshot.is_object() || snapshot["type"] != "snapshot") return std::nullopt;
        return ws;
    }
    std::vector<std::string> events_named(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& e : shell_.events())
            if (e.event == name) out.push_back(e.payload);
        return out;
    }
    // The command's answer as JSON text, or "failed: " and its text.
    std::string invoke(const std::string& command, const std::string& args = "{}") {
        auto a = shell_.invoke(command, args);
        return a.ok ? a.json : "failed: " + a.text();
    }
    // Waits until `n` device connections are subscribed to the hub.
    bool subscribed(std::size_t n) {
        return engine::eventually([&] { return hub_->outbound.subscriber_count() == n; });
    }

    std::shared_ptr<web::MemoryAssetSet> assets_ = std::make_shared<web::MemoryAssetSet>();
    std::shared_ptr<DeckHub> hub_;
    std::string token_;
    std::shared_ptr<game::GsiShared> gsi_;
    std::shared_ptr<app::Dispatcher> dispatcher_;
    std::uint16_t port_ = 0;
};

}  // namespace qivo::streaming::hub
