/*
 * Holds the deck companion's state and moves its messages. Start-up loads the stored token, switch
 * and approved devices into a hub, then listens for front-end events and passes them to the
 * outbound channel that the device connections read. Registering and unregistering keep the table
 * of connected devices and push out the oldest unapproved ones. Locks are taken in the order
 * record_mu, approved_mu_, connected_mu_, and closers run after the last two are released. Changes
 * of the token or the switch go through record_mu, so saves cannot overtake each other.
 */
#include "streaming/hub/deck_hub.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/json_quote.hpp"
#include "core/token.hpp"
#include "platform/settings_store.hpp"
#include "streaming/engine/viewer_counts.hpp"

namespace qivo::streaming::hub {

namespace {

// What the settings store held at start; an empty token stands for none stored and leads to a new
// one.
struct StoredDeck {
    std::string token;
    bool enabled = false;
    std::set<std::string, std::less<>> approved;
};

// Each field counts only with its own JSON type; anything else is absent.
StoredDeck read_stored_deck(const platform::SettingsStore& store) {
    StoredDeck out;
    if (auto companion = store.get(kDeckCompanionKey); companion && companion->is_object()) {
        if (auto t = companion->find("token"); t != companion->end() && t->is_string())
            out.token = t->get<std::string>();
        if (auto e = companion->find("enabled"); e != companion->end() && e->is_boolean()) out.enabled = e->get<bool>();
    }
    if (auto devices = store.get(kDeckDevicesKey); devices && devices->is_object()) {
        // Bad entries are skipped one by one: of {"id":"a"}, {"id":7} and "b", only "a" is taken
        // over.
        if (auto list = devices->find("devices"); list != devices->end() && list->is_array())
            for (const auto& record : *list)
                if (record.is_object())
                    if (auto id = record.find("id"); id != record.end() && id->is_string())
                        out.approved.insert(id->get<std::string>());
    }
    return out;
}

// Writes the record from the hub's switch with `token` and saves; the
// caller holds the record lock.
Status write_deck_record(app::App& app, const DeckHub& hub, const std::string& token) {
    // Keeps an empty token out of the store; when none could be made at start, the save there
    // fails with this text and is only logged.
    if (token.empty()) return fail("the deck companion has no token");
    return platform::save_settings_key(app.shell(), kDeckCompanionKey,
                                       nlohmann::json{{"enabled", hub.enabled.load()}, {"token", token}});
}

}  // namespace

DeckHub::DeckHub(std::string token, bool enabled, std::set<std::string, std::less<>> approved)
    : enabled(enabled), token(std::move(token)), approved_(std::move(approved)) {}

std::shared_ptr<DeckHub> init_deck_hub(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    StoredDeck stored = store ? read_stored_deck(**store) : StoredDeck{};
    if (stored.token.empty()) {
        if (auto minted = new_random_token()) {
            stored.token = std::move(*minted);
        } else {
            // Nothing weaker stands in: the deck refuses every request until
            // a new token is asked for.
            diag("deck", "no deck token could be made: " + minted.error());
        }
    }
    auto hub = std::make_shared<DeckHub>(std::move(stored.token), stored.enabled, std::move(stored.approved));
    // When the store could not be opened no save is tried, and the hub runs with the new token,
    // switched off and with no approved devices.
    if (store) {
        if (auto saved = save_deck_companion(app, *hub); !saved)
            diag("deck", "could not save the deck companion record: " + saved.error());
    }
    app.states().put(hub);

    // The hub lives as long as the program; the shell drops these with
    // itself.
    auto forward = [weak = std::weak_ptr<DeckHub>(hub)](std::string_view type) {
        // Storing the view is sound because each type passed below is a string literal. The weak
        // pointer keeps the listeners from holding the hub alive; an event that arrives after its
        // end is ignored.
        return [weak, type](const std::string& payload_json) {
            if (auto h = weak.lock()) deck_hub_send_raw(*h, type, payload_json);
        };
    };
    app.shell().listen(std::string(kDeckConfigEvent), forward("config"));
    app.shell().listen(std::string(kDeckLiveDataEvent), forward("live"));
    app.shell().listen(std::string(engine::kViewerCountEvent), forward("viewers"));
    return hub;
}

bool deck_hub_is_approved(const DeckHub& hub, std::string_view device_id) {
    // The set's transparent comparison finds the id from the view without building a string.
    std::lock_guard lock(hub.approved_mu_);
    return hub.approved_.contains(device_id);
}

std::set<std::string, std::less<>> deck_hub_approved(const DeckHub& hub) {
    std::lock_guard lock(hub.approved_mu_);
    return hub.approved_;
}

void deck_hub_set_approved(DeckHub& hub, std::set<std::string, std::less<>> approved) {
    std::lock_guard lock(hub.approved_mu_);
    hub.approved_ = std::move(approved);
}

std::uint64_t deck_hub_register_device(DeckHub& hub, std::string_view device_id, std::string_view name,
                                       std::function<void()> close) {
    // Counts the connection whatever happens to its table entry, so each registration needs
    // exactly one unregister call to balance it.
    hub.client_count.fetch_add(1);
    std::vector<std::function<void()>> to_close;
    std::uint64_t id = 0;
    {
        // Held to the end of the block, so no approval can change between the pending test and the
        // evictions that rest on it.
        std::lock_guard approved(hub.approved_mu_);
        std::lock_guard lock(hub.connected_mu_);
        // Ids only grow, so they also serve as age: the smaller id is the older connection.
        id = ++hub.next_connection_;
        const bool pending = !hub.approved_.contains(device_id);
        auto it = hub.connected_.find(device_id);
        if (it == hub.connected_.end()) {
            if (pending) {
                // The oldest devices nobody approved give way to this one.
                for (;;) {
                    // Each round counts the unapproved devices afresh and drops the one with the
                    // smallest since. With four waiting, a fifth finds 4, drops the oldest, finds
                    // 3 and is let in. Approved devices are neither counted nor dropped.
                    std::size_t waiting = 0;
                    auto oldest = hub.connected_.end();
                    for (auto d = hub.connected_.begin(); d != hub.connected_.end(); ++d) {
                        if (hub.approved_.contains(d->first)) continue;
                        ++waiting;
                        if (oldest == hub.connected_.end() || d->second.since < oldest->second.since) oldest = d;
                    }
                    if (waiting < kDeckMaxPendingDevices) break;
                    // Closers are only collected under the locks and called once both are
                    // released.
                    for (auto& [_, closer] : oldest->second.connections) to_close.push_back(std::move(closer));
                    hub.connected_.erase(oldest);
                }
            }
            it = hub.connected_.emplace(std::string(device_id), ConnectedDevice{}).first;
            it->second.since = id;
        } else if (pending) {
            // A known but unapproved device makes room among its own connections: holding 5 and 8
            // when 9 arrives, it loses 5, since becomes 8, and 9 is added below.
            while (it->second.connections.size() >= kDeckMaxPendingConnections) {
                auto first = it->second.connections.begin();
                to_close.push_back(std::move(first->second));
                it->second.connections.erase(first);
            }
            if (!it->second.connections.empty()) it->second.since = it->second.connections.begin()->first;
        }
        it->second.name = std::string(name);  // the latest connection's name wins
        it->second.connections.emplace(id, std::move(close));
    }
    // Run without the locks, since a closer that led straight to deck_hub_unregister_device would
    // otherwise wait for a mutex its own thread holds. Calling an empty std::function would throw,
    // hence the test.
    for (auto& closer : to_close)
        if (closer) closer();
    return id;
}

void deck_hub_unregister_device(DeckHub& hub, std::string_view device_id, std::uint64_t connection) {
    // Lowers the counter but stops at 0, where a plain subtraction would wrap to a huge number. A
    // failed exchange reloads n, so the zero test is repeated with the fresh value.
    for (auto n = hub.client_count.load(); n > 0 && !hub.client_count.compare_exchange_weak(n, n - 1);) {
    }
    std::function<void()> dropped;  // freed without the lock
    // Declared after dropped and therefore destroyed first: the lock is gone before the closer and
    // whatever it captured are freed.
    std::lock_guard lock(hub.connected_mu_);
    auto it = hub.connected_.find(device_id);
    // A connection pushed out earlier has no entry any more; its end then only lowers the counter.
    if (it == hub.connected_.end()) return;
    auto c = it->second.connections.find(connection);
    if (c == it->second.connections.end()) return;
    dropped = std::move(c->second);
    it->second.connections.erase(c);
    // A device stays listed only while it has a connection; its approval is kept apart and
    // outlives this.
    if (it->second.connections.empty()) hub.connected_.erase(it);
}

// Both locks are held together so that names and approvals come from the same moment; the caller
// gets copies and needs no lock.
std::vector<DeckDeviceEntry> deck_hub_devices(const DeckHub& hub) {
    std::lock_guard approved(hub.approved_mu_);
    std::lock_guard connected(hub.connected_mu_);
    std::vector<DeckDeviceEntry> out;
    out.reserve(hub.connected_.size());
    for (const auto& [id, device] : hub.connected_) out.push_back({id, device.name, hub.approved_.contains(id)});
    return out;
}

std::string deck_raw_message(std::string_view type, std::string_view payload_json) {
    std::string out;
    // The fixed parts take 20 characters and the quotes around the type 2, so 24 is enough unless
    // the type needs escaping.
    out.reserve(type.size() + payload_json.size() + 24);
    out += R"({"type":)";
    append_json_string(out, type);
    out += R"(,"payload":)";
    // Not checked or escaped, so the caller must pass complete JSON: type "live" with payload null
    // gives {"type":"live","payload":null}.
    out += payload_json;
    out += '}';
    return out;
}

void deck_hub_send_raw(DeckHub& hub, std::string_view type, std::string_view payload_json) {
    // Tested first so that no text is built when nobody would read it.
    if (hub.outbound.subscriber_count() == 0) return;
    (void)hub.outbound.send(DeckOutbound{deck_raw_message(type, payload_json), std::nullopt});
}

void deck_hub_send_to_device(DeckHub& hub, std::string_view device_id, std::string_view type,
                             const nlohmann::json& payload) {
    if (hub.outbound.subscriber_count() == 0) return;
    // When written out, invalid UTF-8 in a string is replaced; the default handling would throw.
    nlohmann::json message{{"payload", payload}, {"type", type}};
    (void)hub.outbound.send(DeckOutbound{message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                         std::string(device_id)});
}

void emit_deck_devices(app::App& app, const DeckHub& hub) {
    // Starts as an array, so no connected device gives [] and not null.
    auto list = nlohmann::json::array();
    for (auto& d : deck_hub_devices(hub))
        list.push_back({{"approved", d.approved}, {"id", std::move(d.id)}, {"name", std::move(d.name)}});
    (void)app.shell().emit(kDeckDevicesEvent, list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Status save_deck_companion(app::App& app, const DeckHub& hub) {
    std::lock_guard lock(hub.record_mu);
    return write_deck_record(app, hub, deck_hub_token(hub));
}

Status deck_hub_set_enabled(app::App& app, DeckHub& hub, bool enabled) {
    // Calls write_deck_record directly because save_deck_companion would lock this non-recursive
    // mutex a second time.
    std::lock_guard lock(hub.record_mu);
    // Stored before the write, which reads the switch back from the hub; a failed save leaves the
    // new value in force.
    hub.enabled.store(enabled);
    return write_deck_record(app, hub, deck_hub_token(hub));
}

Result<std::string> deck_hub_renew_token(app::App& app, DeckHub& hub) {
    // Held over both the save and the swap, so a switch change in between cannot write the old
    // token over the new one.
    std::lock_guard lock(hub.record_mu);
    return renew_token([&](const std::string& token) { return write_deck_record(app, hub, token); },
                       [&](const std::string& token) { deck_hub_set_token(hub, token); });
}

}  // namespace qivo::streaming::hub
