/*
 * Works out what a Steam inventory is worth and which collectible pins it shows. inventory_value
 * answers from the stored results while they are fresh, else runs one fetch per id and stores what
 * comes back. The fetch reads the inventory from the community service, joins its assets to their
 * descriptions and adds up prices from a list shared by all ids. InventoryState holds the stored
 * results, the ids in flight and the price list, each behind its own mutex, and none of these
 * three is held during a request.
 */
#include "stats/inventory.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/proxy_client.hpp"
#include "app/telemetry.hpp"
#include "core/clock.hpp"
#include "core/json_parse.hpp"
#include "core/service_base.hpp"
#include "core/text.hpp"
#include "game/text_file.hpp"

namespace qivo::stats {

namespace {

// Built on first use, which C++ makes thread-safe for a local static, so the getter and setter
// further down work on one shared object.
ServiceBase& community_base() {
    static ServiceBase s(kSteamCommunityDefaultBase);
    return s;
}
ServiceBase& image_base() {
    static ServiceBase s(kSteamImageDefaultBase);
    return s;
}
ServiceBase& price_base() {
    static ServiceBase s(kSkinPriceDefaultBase);
    return s;
}

// Whether a stamp taken at `fetched_at` is still fresh: a clock that reads
// before the stamp counts as no time passed.
bool fresh(std::int64_t fetched_at, std::int64_t now, std::int64_t max_age) {
    // The age limit is inclusive: with a stamp of 100 and a max_age of 60, 160 is still fresh and
    // 161 is not. Testing the order first also keeps a clock set back from giving a negative age.
    return now <= fetched_at || now - fetched_at <= max_age;
}

// The pointer leads into `j` and is good only while `j` lives unchanged. Anything but an object
// gives null, so callers can pass whatever the service sent.
const json* member(const json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

const std::string* text_at(const json& j, std::string_view key) {
    const json* v = member(j, key);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

bool is_number(JsonKind kind) {
    return kind == JsonKind::integer || kind == JsonKind::unsigned_integer || kind == JsonKind::floating;
}

// A body read as the services' text: capped by the request, ill-formed
// UTF-8 mended, then parsed.
std::optional<json> read_body(std::string_view body) {
    auto parsed = game::is_valid_utf8(body) ? parse_json(body) : parse_json(game::lossy_utf8(body));
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// The amount of one asset: a decimal text (one optional "+"), a
// non-negative whole number, else 1.
std::uint32_t asset_amount(const json& asset) {
    const json* a = member(asset, "amount");
    if (!a) return 1;
    // "3" gives 3, while text that is no number or does not fit 32 bits gives 1, so an odd amount
    // still counts the asset once.
    if (a->is_string()) return parse_integer<std::uint32_t>(a->get_ref<const std::string&>()).value_or(1);
    // Tested before is_number_integer, which is also true for unsigned values: a number above the
    // int64 range would change its value if read as int64.
    if (a->is_number_unsigned()) {
        const auto v = a->get<std::uint64_t>();
        return v <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(v) : 1;
    }
    if (a->is_number_integer()) {
        const auto v = a->get<std::int64_t>();
        return v >= 0 && v <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(v) : 1;
    }
    return 1;
}

// Stops at the largest 32-bit value instead of wrapping round to a small count.
std::uint32_t add_count(std::uint32_t a, std::uint32_t b) {
    std::uint32_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint32_t>::max() : sum;
}

using ItemKey = std::pair<std::string, std::string>;  // classid, instanceid

// Both ids are needed and must be text. An asset and its description are joined by this pair, so
// an entry lacking either one is skipped by the callers.
std::optional<ItemKey> key_of(const json& e) {
    const std::string* classid = text_at(e, "classid");
    const std::string* instanceid = text_at(e, "instanceid");
    if (!classid || !instanceid) return std::nullopt;
    return ItemKey{*classid, *instanceid};
}

// Both parts must match within one tag; a category from one tag and an internal name from another
// do not count.
bool is_collectible(const json& description) {
    const json* tags = member(description, "tags");
    if (!tags || !tags->is_array()) return false;
    return std::any_of(tags->begin(), tags->end(), [](const json& t) {
        const std::string* category = text_at(t, "category");
        const std::string* internal = text_at(t, "internal_name");
        return category && internal && *category == "Type" && *internal == "CSGO_Type_Collectible";
    });
}

struct Item {
    std::string name;
    std::uint32_t amount = 1;
};

struct Reading {
    std::vector<Item> items;
    std::vector<InventoryPin> pins;
};

// Descriptions are indexed first, because an asset carries only its ids and amount while names and
// tags stand in the description. An asset without a description adds nothing.
Reading read_inventory(const json& assets, const json& descriptions) {
    struct Described {
        std::string name;
        bool marketable = false;
    };
    struct PinDescription {
        std::string name;
        std::optional<std::string> icon_id;
    };
    std::map<ItemKey, Described> described;
    std::map<ItemKey, PinDescription> pin_descriptions;
    for (const json& d : descriptions) {
        auto key = key_of(d);
        if (!key) continue;
        if (const std::string* name = text_at(d, "market_hash_name")) {
            const json* m = member(d, "marketable");
            // Only the number 1 counts as marketable; a JSON true does not, as it is no number.
            // When a key is described twice, the later description wins.
            described.insert_or_assign(*key, Described{*name, m && m->is_number() && *m == 1});
        }
        if (const std::string* name = text_at(d, "name"); name && is_collectible(d)) {
            const std::string* icon = text_at(d, "icon_url");
            pin_descriptions.insert_or_assign(*key, PinDescription{*name, icon ? std::optional(*icon) : std::nullopt});
        }
    }

    Reading out;
    std::set<std::string> pins_listed;
    // Read once, so that all icons of one reading share a base even if it is set anew meanwhile.
    const std::string images = steam_image_base();
    for (const json& a : assets) {
        auto key = key_of(a);
        if (!key) continue;
        // The price side comes before the pin side, because the `continue` for a pin already
        // listed ends the round. A marketable pin is thus both an item and a pin, and its second
        // copy still counts as an item.
        if (auto it = described.find(*key); it != described.end() && it->second.marketable)
            out.items.push_back({it->second.name, asset_amount(a)});
        if (auto it = pin_descriptions.find(*key); it != pin_descriptions.end()) {
            // Pins are listed once per name, whatever their ids or amounts: three copies of one
            // pin give one entry, with the icon of the first.
            if (!pins_listed.insert(it->second.name).second) continue;
            std::optional<std::string> icon;
            if (it->second.icon_id) icon = images + "/economy/image/" + *it->second.icon_id + "/96fx96f";
            out.pins.push_back({it->second.name, std::move(icon)});
        }
    }
    return out;
}

// Handing out a shared pointer to a const map lets the caller read prices after the lock is gone,
// even when a newer list replaces this one.
std::shared_ptr<const PriceMap> fresh_price_list(InventoryState& state, std::int64_t now) {
    std::lock_guard lock(state.prices_mu);
    if (state.price_list && fresh(state.price_list->fetched_at, now, kPriceListFreshSecs))
        return state.price_list->prices;
    return nullptr;
}

std::shared_ptr<const PriceMap> download_price_list() {
    auto response = app::proxied_get(skin_price_base() + "/v1/items")
                        .query("app_id", "730")
                        .query("currency", "USD")
                        .header("Accept-Encoding", "br")
                        .timeout(kInventoryRequestTimeout)
                        .body_prefix(kInventoryBodyCap)
                        .send();
    // No response, an error status and a body that is not a price list all give null, so the
    // caller has one case to handle.
    if (!response || response->status >= 400) return nullptr;
    auto prices = read_price_list(response->body);
    if (!prices) return nullptr;
    return std::make_shared<const PriceMap>(std::move(*prices));
}

// Frees an in-flight entry however the fetch ends.
class InFlight {
public:
    // To be built only after the caller has put `id` into in_flight itself; otherwise the
    // destructor would free another caller's entry.
    InFlight(InventoryState& state, std::string id) : state_(state), id_(std::move(id)) {}
    ~InFlight() {
        std::lock_guard lock(state_.in_flight_mu);
        state_.in_flight.erase(id_);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    InventoryState& state_;
    std::string id_;
};

void store_result(InventoryState& state, const std::string& id, std::int64_t now, const InventoryValue& value) {
    std::lock_guard lock(state.results_mu);
    auto& results = state.results;
    // Room is made only for a new id, since a known one replaces its own entry. The oldest is
    // found by a scan of all results, and its stamp is when it was stored, not when it was last
    // asked for.
    if (results.size() >= kInventoryCacheLimit && !results.contains(id)) {
        auto oldest = std::min_element(results.begin(), results.end(), [](const auto& a, const auto& b) {
            return a.second.fetched_at < b.second.fetched_at;
        });
        results.erase(oldest);
    }
    results.insert_or_assign(id, InventoryState::Stored{now, value});
}

}  // namespace

std::string steam_community_base() { return community_base().get(); }
void set_steam_community_base(std::string base) { community_base().set(std::move(base)); }
std::string steam_image_base() { return image_base().get(); }
void set_steam_image_base(std::string base) { image_base().set(std::move(base)); }
std::string skin_price_base() { return price_base().get(); }
void set_skin_price_base(std::string base) { price_base().set(std::move(base)); }

std::optional<PriceMap> read_price_list(std::string_view body) {
    // Read as written (no `json` tree of 20,000 objects to build): of a
    // repeated key the last value counts, as for every other body.
    auto doc = game::is_valid_utf8(body) ? parse_json_node(body) : parse_json_node(game::lossy_utf8(body));
    // Anything but an array is no price list, while an empty array is one without prices: the
    // first gives none, the second an empty map.
    if (!doc || doc->kind != JsonKind::array) return std::nullopt;
    PriceMap prices;
    prices.reserve(doc->items.size());
    for (const JsonNode& e : doc->items) {
        const JsonView item(e);
        auto name = item.find("market_hash_name");
        if (!name || name->kind() != JsonKind::string) continue;
        std::optional<double> price;
        // The order is the preference. A suggested_price of null with a min_price of 1.2 gives
        // 1.2; with neither a number, the name is left out and the item later counts as unpriced.
        for (std::string_view key : {"suggested_price", "min_price"}) {
            auto v = item.find(key);
            if (v && is_number(v->kind())) {
                price = v->as_double();
                break;
            }
        }
        if (price) prices.insert_or_assign(std::string(name->as_string()), *price);
    }
    return prices;
}

std::shared_ptr<const PriceMap> cached_price_list(InventoryState& state, const Clock& clock) {
    if (auto prices = fresh_price_list(state, unix_now_secs(clock))) return prices;
    // Lets one caller download while the others wait here. prices_mu is not held meanwhile, and
    // where both are held, price_fetch_mu comes first.
    std::lock_guard fetch_lock(state.price_fetch_mu);
    // Another caller may have filled it while this one waited.
    if (auto prices = fresh_price_list(state, unix_now_secs(clock))) return prices;
    auto downloaded = download_price_list();
    std::lock_guard lock(state.prices_mu);
    if (downloaded) {
        // Stamped after the download, so the time it took does not shorten the list's life.
        state.price_list = InventoryState::PriceList{unix_now_secs(clock), downloaded};
        return downloaded;
    }
    // After a failed download an outdated list is better than none. Its stamp stays as it was, so
    // the next call tries again; null comes back only when no list was ever read.
    return state.price_list ? state.price_list->prices : nullptr;
}

InventoryValue fetch_inventory_value(InventoryState& state, const Clock& clock, std::string_view steam_id64) {
    auto response = app::proxied_get(steam_community_base() + "/inventory/" + std::string(steam_id64) + "/730/2")
                        .query("l", "english")
                        .query("count", "2000")
                        .timeout(kInventoryRequestTimeout)
                        .body_prefix(kInventoryBodyCap)
                        .send();
    if (!response) return InventoryValue::error();
    // Only 403 is read as a private profile; a failed request and other statuses from 400 up are
    // plain errors.
    if (response->status == 403) return InventoryValue::private_profile();
    if (response->status >= 400) return InventoryValue::error();

    auto doc = read_body(response->body);
    const json* assets = doc ? member(*doc, "assets") : nullptr;
    const json* descriptions = doc ? member(*doc, "descriptions") : nullptr;
    // A body that does not parse, one that is no object and one lacking either array all end up
    // here, as member gives null for each.
    if (!assets || !assets->is_array() || !descriptions || !descriptions->is_array()) {
        // An inventory with nothing in it comes back as a bare null.
        if (trim_ws(response->body) == "null") return {"ok", 0.0, 0, 0, {}};
        return InventoryValue::error();
    }
    Reading reading = read_inventory(*assets, *descriptions);

    auto prices = cached_price_list(state, clock);
    // Without prices the whole result is an error, even though the pins were read, rather than a
    // total of 0 that looks like a real value.
    if (!prices) return InventoryValue::error();
    InventoryValue out{"ok", 0.0, 0, 0, std::move(reading.pins)};
    double total = 0;
    for (const Item& item : reading.items) {
        // Counts units, priced or not. Three units at 0.50 and one without a price give an
        // item_count of 4, a priced_count of 3 and a total of 1.50.
        out.item_count = add_count(out.item_count, item.amount);
        auto it = prices->find(item.name);
        if (it == prices->end()) continue;
        out.priced_count = add_count(out.priced_count, item.amount);
        total += static_cast<double>(item.amount) * it->second;
    }
    // Rounded to cents once, after the sum: three units at 0.004 make 0.012 and so 0.01, where
    // rounding each first would give 0.
    out.total_usd = std::round(total * 100.0) / 100.0;
    return out;
}

InventoryValue inventory_value(InventoryState& state, const Clock& clock, std::string_view steam_id64,
                               InventoryFetch fetch) {
    // Checked before anything else, because the id becomes part of the request path and a key in
    // the shared state. A refused id leaves no trace in either.
    if (!app::is_steam_id64(steam_id64)) return InventoryValue::error();
    const std::string id(steam_id64);
    {
        std::lock_guard lock(state.results_mu);
        if (auto it = state.results.find(id);
            it != state.results.end() && fresh(it->second.fetched_at, unix_now_secs(clock), kInventoryFreshSecs))
            return it->second.value;
    }
    {
        std::lock_guard lock(state.in_flight_mu);
        // A second caller for an id in flight does not wait: it gets an error at once, and that
        // error is not stored.
        if (!state.in_flight.insert(id).second) return InventoryValue::error();
    }
    InFlight guard(state, id);
    InventoryValue value;
    try {
        value = fetch(id);
    } catch (...) {
        // A fetch that throws counts as an error result. Errors are stored like values, so the id
        // answers with the error until kInventoryFreshSecs have passed.
        value = InventoryValue::error();
    }
    // Stored before the in-flight entry goes, so that no second fetch starts
    // in between.
    store_result(state, id, unix_now_secs(clock), value);
    return value;
}

InventoryValue inventory_value(InventoryState& state, const Clock& clock, std::string_view steam_id64) {
    // The captures by reference hold because the fetch runs inside this call, before `state` and
    // `clock` can go away.
    return inventory_value(state, clock, steam_id64,
                           [&](std::string_view id) { return fetch_inventory_value(state, clock, id); });
}

}  // namespace qivo::stats
