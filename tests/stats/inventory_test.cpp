// The inventory value against local fakes of the Steam community inventory
// and the skin-price service (its list sent brotli-compressed, as the
// service does): the items, amounts, prices and pins read from realistic
// bodies, the statuses, both caches on a manual clock, one fetch per player
// and one price download for all, and a fetch that throws.
#include "stats/inventory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "support/brotli_body.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/loopback_server.hpp"

namespace qivo::stats {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qivo::testing::LoopbackHttpServer;
using qivo::testing::Reply;
using qivo::testing::reply;
using qivo::testing::SeenRequest;

// Both ids have 17 digits; the malformed ones further down are variations on this one.
constexpr const char* kId = "76561198000000001";
constexpr const char* kOtherId = "76561198000000002";
// No fake listens here: the tests just compare icon addresses built from this base.
constexpr const char* kImages = "https://images.example";

// The Rarity tag stands first, so a pin has to be found by its Type tag wherever that is in the
// list.
json collectible_tags() {
    return json::array({{{"category", "Rarity"}, {"internal_name", "Rarity_Rare"}},
                        {{"category", "Type"}, {"internal_name", "CSGO_Type_Collectible"}, {"localized_tag_name", "Collectible"}}});
}

// The name doubles as market_hash_name, the key under which the price list names its items. The
// class id ends up in the icon, so class 3 gives ICON3 in the expected address.
json description(const char* classid, const char* name, int marketable, json tags = json::array()) {
    return {{"appid", 730}, {"classid", classid}, {"instanceid", "0"}, {"name", name},
            {"market_hash_name", name}, {"marketable", marketable}, {"tradable", 1},
            {"icon_url", std::string("ICON") + classid}, {"tags", std::move(tags)}};
}

// A null amount or a null instance id leaves the key out altogether, which is how the bodies below
// get assets with missing fields.
json asset(const char* classid, json amount, const char* instanceid = "0") {
    json a = {{"appid", 730}, {"contextid", "2"}, {"assetid", "1000" + std::string(classid)}, {"classid", classid}};
    if (instanceid) a["instanceid"] = instanceid;
    if (!amount.is_null()) a["amount"] = std::move(amount);
    return a;
}

// An inventory as the community endpoint answers it: items in several
// amounts, one not marketable, two pins (one without an icon), an asset
// without a description and one without an instance id. A pin's name holds
// a byte that is not UTF-8 ("\xFF").
std::string inventory_body() {
    json pin_without_icon = description("4", "Howl Pin", 1, collectible_tags());
    pin_without_icon.erase("icon_url");
    json d = {
        {"assets", json::array({asset("1", "1"), asset("1", "+3"), asset("2", -1), asset("2", 1.5), asset("2", "x"),
                                asset("3", 1), asset("3", nullptr), asset("4", nullptr), asset("5", 2),
                                asset("99", 1), asset("1", 5, nullptr)})},
        {"descriptions", json::array({description("1", "AK-47 | Redline (Field-Tested)", 1),
                                      description("2", "Kilowatt Case", 1),
                                      description("3", "Dust II PIN_MARK Pin", 0, collectible_tags()),
                                      std::move(pin_without_icon), description("5", "Sealed Graffiti | Recoil", 1)})},
        {"total_inventory_count", 11}, {"success", 1}, {"rwgrsn", -2}};
    // The raw byte goes in after dump, because the JSON library throws when asked to write a
    // string that is not valid UTF-8. The mark is 8 characters long, hence the 8 in replace.
    std::string text = d.dump();
    for (auto at = text.find("PIN_MARK"); at != std::string::npos; at = text.find("PIN_MARK"))
        text.replace(at, 8, "\xFF");
    return text;
}

// Either price may be null: the suggested price is used when there is one, and the minimum price
// otherwise.
json price_item(const char* name, json suggested, json min) {
    return {{"market_hash_name", name}, {"currency", "USD"}, {"suggested_price", std::move(suggested)},
            {"item_page", "https://example.test/item"}, {"min_price", std::move(min)}, {"max_price", nullptr},
            {"mean_price", nullptr}, {"quantity", 3}, {"created_at", 1535988253}, {"updated_at", 1700000000}};
}

std::string price_body() {
    // The redline takes its suggested 10.005 rather than the minimum 9.5. The second case entry
    // has no suggested price and so yields 0.5. The last element has no name and must not spoil
    // the rest of the list.
    return json::array({price_item("AK-47 | Redline (Field-Tested)", 10.005, 9.5),
                        price_item("Kilowatt Case", 99, 98),  // replaced by the later entry
                        price_item("Kilowatt Case", nullptr, 0.5), price_item("Howl Pin", 2.25, nullptr),
                        price_item("Unpriced", nullptr, nullptr), {{"suggested_price", 1}}})
        .dump();
}

Reply brotli_reply(const std::string& text) {
    return reply(200, qivo::testing::brotli_compress(text), {{"Content-Encoding", "br"}, {"Content-Type", "application/json"}});
}

// Class 1 counts 1 + 3 = 4, class 2 counts 3 because each odd amount (-1, 1.5, "x") stands for
// one, class 4 counts 1 and class 5 counts 2: 10 items. Class 5 has no price, which leaves 8
// priced: 4 x 10.005 + 3 x 0.5 + 2.25 = 43.77. Class 3 is not marketable, and the assets without a
// description or an instance id add nothing. Pins are listed whether marketable or not, and once
// although class 3 has two assets.
const InventoryValue kExpected{
    "ok", 43.77, 10, 8,
    {{"Dust II \xEF\xBF\xBD Pin", std::string(kImages) + "/economy/image/ICON3/96fx96f"}, {"Howl Pin", std::nullopt}}};

// Two fake servers with replaceable answers, a clock moved by hand and one state holding the
// caches. Member order matters: the handlers use the mutex, the answers and the flags, and the
// price handler also asks the community server, so what they use is declared before them and
// destroyed after them.
class Inventory : public ::testing::Test {
protected:
    // Guards the two answers, which a test may replace while a server thread reads them.
    std::mutex mu;
    Reply community_answer = reply(200, inventory_body());
    Reply price_answer = brotli_reply(price_body());
    // While set, the community fake holds its answers (at most 10 s).
    std::atomic<bool> hold{false};
    // The price fake waits until the community fake has had this many
    // requests (at most 10 s).
    std::atomic<std::size_t> prices_wait_for{0};
    LoopbackHttpServer community{[this](const SeenRequest&) {
        for (int i = 0; i < 2000 && hold; ++i) std::this_thread::sleep_for(5ms);
        // Locked after the wait, so a held request does not block a test that wants to change the
        // answer.
        std::lock_guard lock(mu);
        return community_answer;
    }};
    LoopbackHttpServer prices{[this](const SeenRequest&) {
        for (int i = 0; i < 2000 && community.requests().size() < prices_wait_for; ++i) std::this_thread::sleep_for(5ms);
        if (prices_wait_for > 0) std::this_thread::sleep_for(100ms);  // lets the other caller reach the price list
        std::lock_guard lock(mu);
        return price_answer;
    }};
    ManualClock clock{Clock::WallTime{std::chrono::seconds{1'700'000'000}}};
    InventoryState state;

    void SetUp() override {
        // The base addresses are global settings, not part of the state, so TearDown has to put
        // the defaults back for later tests.
        set_steam_community_base(community.url("/"));
        set_skin_price_base(prices.url("/"));
        set_steam_image_base(kImages);
    }
    void TearDown() override {
        // Releases a community request that is still being held, so that it need not run out its
        // 10 seconds.
        hold = false;
        set_steam_community_base(std::string(kSteamCommunityDefaultBase));
        set_skin_price_base(std::string(kSkinPriceDefaultBase));
        set_steam_image_base(std::string(kSteamImageDefaultBase));
    }
    void answer_community(Reply r) {
        std::lock_guard lock(mu);
        community_answer = std::move(r);
    }
    void answer_prices(Reply r) {
        std::lock_guard lock(mu);
        price_answer = std::move(r);
    }
    // Passing another state sidesteps both caches; the overload below uses the fixture's own, so
    // repeated calls share them.
    InventoryValue value(InventoryState& s, std::string_view id = kId) { return inventory_value(s, clock, id); }
    InventoryValue value(std::string_view id = kId) { return value(state, id); }
};

TEST_F(Inventory, ValuesMarketableItemsAndListsPinsThroughTheCommand) {
    qivo::testing::DispatchFixture f;
    f.app = std::make_unique<app::App>(f.shell, web::AppContext{}, clock);
    // The command works on the state registered with the application, so it is put there before
    // the call; the fixture's own state plays no part in this test.
    f.app->states().put(std::make_shared<InventoryState>());
    f.install();
    auto a = f.shell.invoke("inventory_value", json{{"steamId64", kId}}.dump());
    ASSERT_TRUE(a.ok) << a.json;
    // Compared as text, which also fixes the key order, the replacement character for the bad byte
    // and the null for a missing icon.
    EXPECT_EQ(a.json, "{\"status\":\"ok\",\"totalUsd\":43.77,\"itemCount\":10,\"pricedCount\":8,\"pins\":["
                      "{\"name\":\"Dust II \xEF\xBF\xBD Pin\",\"icon\":\"https://images.example/economy/image/ICON3/96fx96f\"},"
                      "{\"name\":\"Howl Pin\",\"icon\":null}]}");

    const auto inv = community.requests();
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0].target, std::string("/inventory/") + kId + "/730/2?l=english&count=2000");
    const auto list = prices.requests();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].target, "/v1/items?app_id=730&currency=USD");
    EXPECT_EQ(list[0].header("Accept-Encoding"), "br");
}

TEST_F(Inventory, StatusesOfTheInventoryAnswer) {
    struct Case {
        const char* what;
        Reply answer;
        InventoryValue expected;
    };
    // The HTTP status is judged before the body: null with 200 is an empty inventory, null with
    // 500 an error. A body without both lists is an error even when its count says 0.
    const Case cases[] = {
        {"403", reply(403, "Forbidden"), InventoryValue::private_profile()},
        {"another error status", reply(500, "null"), InventoryValue::error()},
        {"an empty inventory: null", reply(200, " null\n"), {"ok", 0.0, 0, 0, {}}},
        {"only a count", reply(200, R"({"total_inventory_count":0,"success":1})"), InventoryValue::error()},
        {"descriptions not a list", reply(200, R"({"assets":[],"descriptions":{}})"), InventoryValue::error()},
        {"not JSON", reply(200, "<html>"), InventoryValue::error()},
        {"empty lists", reply(200, R"({"assets":[],"descriptions":[]})"), {"ok", 0.0, 0, 0, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer_community(c.answer);
        // The cases use the same player, so with a shared state the first result would be answered
        // again for the later ones.
        InventoryState fresh_state;
        EXPECT_EQ(value(fresh_state), c.expected);
    }
    // A private profile has a null total, which keeps it apart from an empty inventory worth 0.
    EXPECT_EQ(write_json_text(InventoryValue::private_profile()),
              R"({"status":"private","totalUsd":null,"itemCount":0,"pricedCount":0,"pins":[]})");

    // The fixture's state has not been used so far in this test, so this call really tries the
    // closed port.
    set_steam_community_base("http://127.0.0.1:" + std::to_string(qivo::testing::closed_loopback_port()));
    EXPECT_EQ(value(), InventoryValue::error()) << "no answer at all";
}

TEST_F(Inventory, ABadSteamIdAsksNothing) {
    // One digit short, a letter in the last place, a space before, a space after, one digit too
    // many, and empty: the id must be exactly 17 digits, and nothing is trimmed.
    for (const char* id : {"7656119800000000", "7656119800000000a", " 76561198000000001", "76561198000000001 ",
                           "765611980000000011", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(value(id), InventoryValue::error());
    }
    EXPECT_TRUE(community.requests().empty());
    EXPECT_TRUE(state.results.empty()) << "nothing is cached";
}

TEST_F(Inventory, TotalsRoundToCentsHalfAwayFromZero) {
    struct Case {
        int amount;
        double price;
        double expected;
    };
    // 0.125 is exact in binary and so a true tie: it becomes 0.13, where rounding half to even
    // would give 0.12. Two of them make 0.25, which shows that the sum is rounded and not the
    // single price; otherwise it would be 0.26.
    for (const Case& c : {Case{2, 0.125, 0.25}, Case{1, 0.125, 0.13}, Case{1, 0.0, 0.0}, Case{4, 2.5, 10.0}}) {
        SCOPED_TRACE(c.price);
        answer_community(reply(200, json{{"assets", {asset("1", c.amount)}},
                                          {"descriptions", {description("1", "Thing", 1)}}}
                                         .dump()));
        answer_prices(brotli_reply(json::array({price_item("Thing", c.price, nullptr)}).dump()));
        // A new state also has no price list, so the price set for this case is downloaded.
        InventoryState fresh_state;
        EXPECT_EQ(value(fresh_state).total_usd, c.expected);
    }
}

TEST_F(Inventory, AResultIsAnsweredAgainFor1799Seconds) {
    answer_community(reply(403, ""));
    EXPECT_EQ(value().status, "private");
    // The fake now answers differently, so a repeated "private" can just come from the stored
    // result.
    answer_community(reply(200, inventory_body()));
    clock.advance(1'799s);
    EXPECT_EQ(value().status, "private") << "the stored result, even a private one";
    EXPECT_EQ(community.requests().size(), 1u);
    clock.advance(1s);
    EXPECT_EQ(value(), kExpected) << "at 1,800 s it is fetched again";
    EXPECT_EQ(community.requests().size(), 2u);
}

TEST_F(Inventory, ThePriceListIsKeptForADayAndAFailedDownloadKeepsTheOldOne) {
    EXPECT_EQ(value(), kExpected);
    answer_prices(reply(500, "down"));
    // The inventory result has long expired by now and is fetched again, while the price list has
    // one second left.
    clock.advance(86'399s);
    EXPECT_EQ(value(), kExpected) << "the list is still fresh: no download";
    EXPECT_EQ(prices.requests().size(), 1u);
    clock.advance(1s);
    // Needs another player: the first one's result is one second old and would be answered from
    // the store without looking at prices. The fake gives both players the same inventory, hence
    // the same expected value.
    EXPECT_EQ(value(kOtherId), kExpected) << "the download fails: the day-old list serves";
    EXPECT_EQ(prices.requests().size(), 2u);

    InventoryState never_fetched;
    EXPECT_EQ(value(never_fetched), InventoryValue::error()) << "no list at all: an error, pins dropped";
    answer_prices(reply(200, R"({"items":[]})"));
    // Another new state, because the error just stored for this player in never_fetched would be
    // answered again.
    InventoryState not_a_list;
    EXPECT_EQ(value(not_a_list), InventoryValue::error());
}

TEST_F(Inventory, OneFetchPerPlayerAtATime) {
    hold = true;
    InventoryValue first;
    std::thread t([&] { first = value(); });
    // Waits until the request has arrived, so the first call is certainly in the middle of its
    // fetch when the second one is made.
    for (int i = 0; i < 2000 && community.requests().empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(community.requests().size(), 1u);
    EXPECT_EQ(value(), InventoryValue::error()) << "the second call for the same player while the first fetches";
    // Has to come before the join, which would otherwise wait for the held answer to time out.
    hold = false;
    t.join();
    EXPECT_EQ(first, kExpected);
    // Also shows that the refused second call did not store its error over the result.
    EXPECT_EQ(value(), kExpected) << "the first one's result was stored";
    EXPECT_EQ(community.requests().size(), 1u);
}

TEST_F(Inventory, TwoPlayersAtOnceShareOnePriceDownload) {
    // Holds back the price answer until both players have asked for their inventories. Without it
    // the calls might run one after the other, and the single download would merely show that the
    // list is cached.
    prices_wait_for = 2;
    InventoryValue a, b;
    std::thread ta([&] { a = value(kId); });
    std::thread tb([&] { b = value(kOtherId); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, kExpected);
    EXPECT_EQ(b, kExpected);
    EXPECT_EQ(community.requests().size(), 2u);
    EXPECT_EQ(prices.requests().size(), 1u);
}

TEST_F(Inventory, AFetchThatThrowsAnswersTheErrorAndFreesThePlayer) {
    // Takes the place of the real fetch, so no request is made and the exception comes from inside
    // the guarded part.
    auto throwing = [](std::string_view) -> InventoryValue { throw std::runtime_error("fetch failed"); };
    EXPECT_EQ(inventory_value(state, clock, kId, throwing), InventoryValue::error());
    // A player left in this set would be refused as already being fetched on later calls.
    EXPECT_TRUE(state.in_flight.empty());
    EXPECT_EQ(state.results.at(kId).value, InventoryValue::error()) << "stored like every result";
    // Lets the stored error expire; before that it would be answered again without a new fetch.
    clock.advance(1'800s);
    EXPECT_EQ(value(), kExpected) << "the player is free for a new fetch";
}

}  // namespace
}  // namespace qivo::stats
