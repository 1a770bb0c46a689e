/*
 * Serves the phone's deck page over HTTP, admits its WebSocket, interprets what a device sends and
 * decides what it may receive. Both routes read the same query and check the hub's switch and
 * token. An accepted upgrade goes with the token's era to serve_deck_device, whose session calls
 * back into the snapshot, message and filter functions here. Approval is separate from the token
 * and looked up by device id: the token admits a device, approval unlocks the layout and the
 * presses.
 */
#include "streaming/hub/deck_routes.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/json_record.hpp"
#include "core/panic.hpp"
#include "core/text.hpp"
#include "core/token.hpp"
#include "core/utf8_scan.hpp"
#include "game/gsi_shared.hpp"
#include "platform/settings_store.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "streaming/engine/viewer_counts.hpp"
#include "streaming/hub/deck_session.hpp"
#include "streaming/obs/obs_routes.hpp"

namespace qivo::streaming::hub {

using nlohmann::json;

namespace {

// Invalid UTF-8 in a string becomes U+FFFD; with the default error handler the call would throw
// instead.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// What a device message may hold; which keys count depends on "t".
struct DeviceMsgFields {
    std::string t;
    // Optional because a ping needs neither key; parse_device_msg demands both once it knows the
    // message is a press.
    std::optional<std::string> page_id;
    std::optional<std::uint64_t> slot_index;
};
constexpr auto json_record(const DeviceMsgFields*) {
    using R = DeviceMsgFields;
    return qivo::record("DeviceMsg", qivo::required("t", &R::t), qivo::field("pageId", &R::page_id),
                        qivo::field("slotIndex", &R::slot_index));
}

}  // namespace

Result<DeckQuery> read_deck_query(std::string_view target) {
    auto fields = game::read_query_fields(target, {"token", "device", "name"});
    if (!fields) return fail(std::move(fields.error()));
    auto take = [&](const char* key) {
        auto it = fields->find(key);
        return it == fields->end() ? std::string() : std::move(it->second);
    };
    DeckQuery q;
    q.token = take("token");
    q.device = take("device");
    q.name = take("name");
    return q;
}

Result<std::string> new_device_id() {
    auto token = new_random_token();
    if (!token) return fail(std::move(token.error()));
    // 16 characters in all, within kDeckDeviceTextMax, so a generated id needs no cut.
    return "dev_" + token->substr(0, 12);
}

std::string deck_device_id(std::string_view query_device) {
    return std::string(utf8_prefix(query_device, kDeckDeviceTextMax));
}

// Control characters go first, then the outer whitespace, then the excess length. In "\x01 Phone"
// the space reaches the edge once the control byte is gone, so "Phone" is left.
std::string deck_device_name(std::string_view query_name) {
    // Cc: U+0000..U+001F, U+007F and U+0080..U+009F (0xC2 0x80..0x9F).
    std::string clean;
    clean.reserve(query_name.size());
    for (std::size_t i = 0; i < query_name.size(); ++i) {
        const auto b = static_cast<unsigned char>(query_name[i]);
        if (b < 0x20 || b == 0x7F) continue;
        if (b == 0xC2 && i + 1 < query_name.size()) {
            const auto next = static_cast<unsigned char>(query_name[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        clean += query_name[i];
    }
    std::string name(utf8_prefix(trim_ws(clean), kDeckDeviceTextMax));
    return name.empty() ? std::string("Device") : name;
}

// A press reports its first missing key, so with both absent the error names pageId.
// {"t":"press","pageId":"a","slotIndex":3} gives DevicePress{"a", 3}.
Result<DeviceMsg> parse_device_msg(std::string_view text) {
    auto node = parse_json_node(text);
    if (!node) return fail(std::move(node.error()));
    if (node->kind != JsonKind::object) return fail(invalid_type(JsonView(*node), "internally tagged enum DeviceMsg"));
    auto fields = JsonCodec<DeviceMsgFields>::read(JsonView(*node));
    if (!fields) return fail(std::move(fields.error()));
    if (fields->t == "ping") return DeviceMsg(DevicePing{});
    if (fields->t != "press") return fail("unknown variant `" + fields->t + "`, expected `press` or `ping`");
    if (!fields->page_id) return fail(missing_field("pageId"));
    if (!fields->slot_index) return fail(missing_field("slotIndex"));
    return DeviceMsg(DevicePress{std::move(*fields->page_id), *fields->slot_index});
}

void handle_device_message(app::App& app, DeckHub& hub, std::string_view device_id, std::string_view text) {
    auto msg = parse_device_msg(text);
    if (!msg) return;
    const auto* press = std::get_if<DevicePress>(&*msg);
    if (!press) return;  // a ping: nothing to do
    // Asked again for each press, so an approval given or withdrawn during the connection counts
    // from the next press on.
    if (deck_hub_is_approved(hub, device_id)) {
        json event{{"deviceId", device_id}, {"pageId", press->page_id}, {"slotIndex", press->slot_index}};
        (void)app.shell().emit(kDeckPressEvent, dump(event));
        return;
    }
    deck_hub_send_to_device(
        hub, device_id, "press_result",
        json{{"ok", false}, {"pageId", press->page_id}, {"reason", "unapproved"}, {"slotIndex", press->slot_index}});
    emit_deck_devices(app, hub);
}

bool deck_item_is_for(const DeckHub& hub, std::string_view device_id, const DeckOutbound& item) {
    // The target is tested before approval: a device still waiting for approval gets what is
    // addressed to it, and another device's item is withheld even from an approved one.
    if (item.target) return *item.target == device_id;
    if (deck_hub_is_approved(hub, device_id)) return true;
    const std::string_view text = item.text;
    // Compares the serialized bytes instead of parsing the item, so messages of these two types
    // must be written with "type" as the first key and without spaces.
    return !text.starts_with(R"({"type":"config")") && !text.starts_with(R"({"type":"live")");
}

json load_deck_layout(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return nullptr;
    auto layout = (*store)->get(kDeckLayoutKey);
    return layout ? std::move(*layout) : json(nullptr);
}

bool deck_gsi_connected(app::App& app) {
    auto gsi = app.states().get<game::GsiShared>();
    if (!gsi) return false;
    std::lock_guard lock(gsi->connected_mu);
    return gsi->connected;
}

json deck_viewer_counts(app::App& app) {
    auto st = app.states().get<engine::StreamingState>();
    if (!st) return nullptr;
    return to_json_value(st->viewer_counts.copy());
}

// The caller passes the approval in, and the device learns it from the payload. Without approval
// the settings store is not even opened and config is null.
std::string deck_snapshot_text(app::App& app, bool approved) {
    json payload{{"approved", approved},
                 {"config", approved ? load_deck_layout(app) : json(nullptr)},
                 {"connected", deck_gsi_connected(app)},
                 {"viewers", deck_viewer_counts(app)}};
    return dump(json{{"payload", std::move(payload)}, {"type", "snapshot"}});
}

std::string_view builtin_deck_page() {
    static constexpr std::string_view kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Qivo Deck Companion</title>
<style>
  html, body { margin: 0; height: 100%; background: #06121a; color: #cde8f5;
    font: 14px/1.5 ui-monospace,Menlo,Consolas,monospace; }
  #s { position: absolute; inset: 12px; }
</style>
</head>
<body>
<div id="s">Qivo Deck Companion — dev mode. Start the front end's development server to load the real client.</div>
</body>
</html>
)PAGE";
    return kPage;
}

namespace {

void deck_ws_upgrade(app::App& app, const std::shared_ptr<DeckHub>& hub, std::shared_ptr<game::WsUpgrade> up) {
    using game::HttpResponse;
    auto q = read_deck_query(game::upgrade_request(*up).target);
    if (!q) return game::answer_upgrade_plain(std::move(up), HttpResponse::text(400, q.error()));
    // A disabled hub is refused with 403, like a wrong token. The era ties the session to the
    // token as it was checked here, so a renewal before the socket opens can still be noticed.
    const auto era = hub->enabled.load() ? hub->token.era_of(q->token) : std::nullopt;
    if (!era) return game::answer_upgrade_plain(std::move(up), HttpResponse::empty(403));
    std::string device_id = deck_device_id(q->device);
    if (device_id.empty()) {
        auto fresh = new_device_id();
        if (!fresh) return game::answer_upgrade_plain(std::move(up), HttpResponse::empty(503));
        device_id = std::move(*fresh);
    }
    serve_deck_device(app, hub, up, *era, std::move(device_id), deck_device_name(q->name));
}

game::HttpResponse deck_page(app::App& app, const DeckHub& hub, const game::HttpRequest& req) {
    using game::HttpResponse;
    auto q = read_deck_query(req.target);
    if (!q) return HttpResponse::text(400, q.error());
    if (!hub.enabled.load()) return HttpResponse::text(403, "deck companion is off");
    if (!deck_hub_check_token(hub, q->token)) return HttpResponse::text(403, "invalid token");
    if (auto own = obs::serve_embedded_asset(app, "/deck-client.html")) return std::move(*own);
    auto page = HttpResponse::text(200, std::string(builtin_deck_page()), "text/html; charset=utf-8");
    // Keeps a browser from reusing this placeholder once the front end has a page of its own.
    page.headers.emplace_back("cache-control", "no-store");
    return page;
}

}  // namespace

game::Router deck_hub_router(app::App& app, std::shared_ptr<DeckHub> hub) {
    if (!hub) return game::not_available_routes({"/deck", "/deck/ws"}, "the deck is not available");
    game::Router router;
    // Both routes' handlers share ownership of the hub but hold the app by reference, so the app
    // must outlive the router.
    router.add(game::Route{"GET", "/deck", [&app, hub](game::HttpRequest& req) { return deck_page(app, *hub, req); },
                           nullptr});
    router.add(game::Route{"GET", "/deck/ws", nullptr,
                           [&app, hub](std::shared_ptr<game::WsUpgrade> up) { deck_ws_upgrade(app, hub, std::move(up)); }});
    return router;
}

}  // namespace qivo::streaming::hub
