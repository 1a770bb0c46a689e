#pragma once
// What a player's Counter-Strike 2 inventory is worth in US dollars, and the
// collectible pins in it: the public Steam community inventory, its
// marketable items priced from the skin-price service's item list. Results
// are kept per SteamID64 for 30 minutes and the price list for a day, in the
// app's InventoryState; nothing is written to disk.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/function_ref.hpp"
#include "core/json_record.hpp"

namespace qivo {
class Clock;
}

namespace qivo::stats {

inline constexpr std::string_view kSteamCommunityDefaultBase = "https://steamcommunity.com";
inline constexpr std::string_view kSteamImageDefaultBase = "https://community.akamai.steamstatic.com";
inline constexpr std::string_view kSkinPriceDefaultBase = "https://api.skinport.com";

// The bases of the three services (scheme and host, no trailing "/"):
// settings with their built-in defaults, so tests point them at local
// servers.
std::string steam_community_base();
void set_steam_community_base(std::string base);
std::string steam_image_base();
void set_steam_image_base(std::string base);
std::string skin_price_base();
void set_skin_price_base(std::string base);

inline constexpr std::chrono::seconds kInventoryRequestTimeout{12};
// Both bodies are read up to this size (counted after content decoding).
inline constexpr std::size_t kInventoryBodyCap = 64 * 1024 * 1024;
// A stored result is answered again while it is at most this old.
inline constexpr std::int64_t kInventoryFreshSecs = 1'799;
inline constexpr std::int64_t kPriceListFreshSecs = 86'399;
// The result cache keeps this many players; a new one then replaces the
// oldest result.
inline constexpr std::size_t kInventoryCacheLimit = 512;

struct InventoryPin {
    std::string name;
    std::optional<std::string> icon;
    bool operator==(const InventoryPin&) const = default;
};
constexpr auto json_record(const InventoryPin*) {
    using R = InventoryPin;
    return qivo::record("InventoryPin", qivo::required("name", &R::name), qivo::required("icon", &R::icon));
}

struct InventoryValue {
    std::string status;  // "ok", "private" or "error"
    std::optional<double> total_usd;
    std::uint32_t item_count = 0;
    std::uint32_t priced_count = 0;
    std::vector<InventoryPin> pins;
    bool operator==(const InventoryValue&) const = default;

    static InventoryValue error() { return {"error", std::nullopt, 0, 0, {}}; }
    static InventoryValue private_profile() { return {"private", std::nullopt, 0, 0, {}}; }
};
constexpr auto json_record(const InventoryValue*) {
    using R = InventoryValue;
    return qivo::record("InventoryValue", qivo::required("status", &R::status),
                        qivo::required("totalUsd", &R::total_usd), qivo::required("itemCount", &R::item_count),
                        qivo::required("pricedCount", &R::priced_count), qivo::required("pins", &R::pins));
}

// Item name → price in US dollars.
using PriceMap = std::unordered_map<std::string, double>;

// The app's inventory caches, empty at start. The result lock and the
// in-flight lock are never held together nor across a fetch; the price
// fetch lock is held for a whole download and taken before the price lock,
// which readers hold only to copy the shared reference.
struct InventoryState {
    struct Stored {
        std::int64_t fetched_at = 0;
        InventoryValue value;
    };
    struct PriceList {
        std::int64_t fetched_at = 0;
        std::shared_ptr<const PriceMap> prices;
    };

    std::mutex results_mu;
    std::map<std::string, Stored> results;
    std::mutex in_flight_mu;
    std::set<std::string> in_flight;
    std::mutex prices_mu;
    std::optional<PriceList> price_list;
    std::mutex price_fetch_mu;
};

// The price list of the service's answer body: each element with a text
// `market_hash_name` priced by `suggested_price`, else `min_price` (numbers);
// others left out, a later name replacing an earlier. Nothing when the body
// is not a JSON array.
std::optional<PriceMap> read_price_list(std::string_view body);

// The price list, from the cache while it is fresh, else downloaded (one
// download at a time); a failed download keeps serving an older list.
// Nothing when there is none at all.
std::shared_ptr<const PriceMap> cached_price_list(InventoryState& state, const Clock& clock);

// One inventory valued: the inventory request, its items and pins, the
// price list, the totals. Every failure is the error value; status 403 is
// "private".
InventoryValue fetch_inventory_value(InventoryState& state, const Clock& clock, std::string_view steam_id64);

using InventoryFetch = FunctionRef<InventoryValue(std::string_view steam_id64)>;

// The command: checks the SteamID64, answers a fresh stored result, refuses
// a second fetch for a player already being fetched, else runs `fetch`
// inline (the command already runs on the blocking pool) and stores what it
// gives; a fetch that throws gives the error value. Never fails.
InventoryValue inventory_value(InventoryState& state, const Clock& clock, std::string_view steam_id64,
                               InventoryFetch fetch);
InventoryValue inventory_value(InventoryState& state, const Clock& clock, std::string_view steam_id64);

}  // namespace qivo::stats
