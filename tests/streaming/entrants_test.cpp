// The raffle pool and the poke pick over recent chatters, with the ledger's
// bans and balances on a real stats.db and the platforms' sign-ins stored.
#include "streaming/betting/entrants.hpp"

#include <gtest/gtest.h>

#include "ledger_fixture.hpp"
#include "streaming/config/streaming_config.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::streaming::engine {
namespace {

using config::PlatformId;
using namespace std::chrono_literals;

// Fixture whose tests edit cfg_, raffle_ and poke_ directly between calls. pool() and poke() pass
// the current values each time, so an edit counts from the next call without being stored.
class EntrantsTest : public LedgerFixture {
protected:
    EntrantsTest() {
        put({{"twitchStreamer", {{"accessToken", "s"}, {"userId", "100"}}},
             {"kick", {{"accessToken", "k"}, {"userId", "9"}}}});
        cfg_ = engine_effective_config(app_);
        cfg_.tickets.raffle_excluded = {"StreamElements"};
    }
    static ChatterEntry chatter(std::string id, std::string name, PlatformId platform = PlatformId::Twitch) {
        return {std::move(id), std::move(name), Clock::Instant{}, platform};
    }
    // `wins` maps "platform:user id" to the number of the raffle that viewer won, and `number` is
    // the raffle being drawn. Names come back in candidate order.
    std::vector<std::string> pool(const std::vector<ChatterEntry>& chatters,
                                  const std::unordered_map<std::string, std::uint64_t>& wins = {},
                                  std::uint64_t number = 0) {
        std::vector<std::string> names;
        for (const auto& c : betting::raffle_candidates(app_, chatters, cfg_, wins, number, raffle_))
            names.push_back(c.display_name);
        return names;
    }
    // `poked` holds the time of each viewer's last poke under the "platform:user id" key, while
    // `active` holds display names. An empty pick reads as "none".
    std::string poke(const std::vector<ChatterEntry>& chatters,
                     const std::unordered_map<std::string, Clock::Instant>& poked = {},
                     const std::vector<std::string>& active = {}) {
        auto pick = betting::poke_candidates(app_, chatters, cfg_, poked, clock_.now(), active, poke_);
        return pick ? pick->display_name : "none";
    }

    config::StreamingConfig cfg_;
    betting::RaffleConfig raffle_;
    betting::PokeConfig poke_;
};

TEST_F(EntrantsTest, RafflePoolLeavesOutExcludedNamesWinnersBansAndClosedOutputs) {
    const std::vector<ChatterEntry> chatters = {chatter("1", "streamelements"), chatter("2", "STREAMELEMENTS"),
                                                chatter("3", "xStreamElements"), chatter("4", "Ann"),
                                                chatter("5", "Kay", PlatformId::Kick)};
    // The exclusion ignores case but needs the whole name: both spellings of StreamElements go,
    // xStreamElements stays.
    EXPECT_EQ(pool(chatters), (std::vector<std::string>{"xStreamElements", "Ann", "Kay"}));

    // With a win in raffle 5 and a cooldown of 3, raffles 6 and 7 are one and two later and still
    // refuse Ann; 8 is three later and admits her.
    raffle_.win_cooldown_raffles = 3;
    // A raffle number behind the win counts as no raffle since.
    for (std::uint64_t number : {3, 5, 6, 7, 8})
        EXPECT_EQ(pool({chatter("4", "Ann")}, {{"twitch:4", 5}}, number).size(), number == 8 ? 1u : 0u) << number;
    raffle_.win_cooldown_raffles = 0;
    EXPECT_EQ(pool({chatter("4", "Ann")}, {{"twitch:4", 5}}, 5).size(), 1u) << "may win again at once";

    // The ban is keyed by platform and id, so it removes Kay alone.
    exec("INSERT INTO ledger_ban VALUES ('kick:5', 1)");
    EXPECT_EQ(pool(chatters), (std::vector<std::string>{"xStreamElements", "Ann"}));
    // Closing Twitch drops the remaining names, and Kay is still banned, so nobody is left.
    cfg_.outputs.twitch = false;
    EXPECT_EQ(pool(chatters), std::vector<std::string>{});
    EXPECT_EQ(pool({}), std::vector<std::string>{});
}

TEST_F(EntrantsTest, ThePokePicksTheFirstIdleViewerWithEnoughPoints) {
    poke_.min_balance = 10;
    poke_.per_user_cooldown_minutes = 60;
    // Ann holds exactly the minimum of 10 and Bo 9. Bo is listed first below, so picking Ann shows
    // he was passed over.
    exec("INSERT INTO ledger_balance VALUES ('twitch:1','twitch','Ann',10,1),('twitch:2','twitch','Bo',9,1),"
         "('kick:3','kick','Cy',50,1),('twitch:4','twitch','Di',99,1)");
    const std::vector<ChatterEntry> chatters = {chatter("2", "Bo"), chatter("1", "Ann"),
                                                chatter("3", "Cy", PlatformId::Kick)};
    EXPECT_EQ(poke(chatters), "Ann") << "a balance equal to the least is enough, one below is not";
    // 59 of the 60 minutes have passed, so the pick moves on to Cy; at exactly 60 Ann is eligible
    // again.
    EXPECT_EQ(poke(chatters, {{"twitch:1", clock_.now() - 59min}}), "Cy");
    EXPECT_EQ(poke(chatters, {{"twitch:1", clock_.now() - 60min}}), "Ann");
    EXPECT_EQ(poke(chatters, {}, {"Ann"}), "Cy") << "active within the idle window";
    EXPECT_EQ(poke(chatters, {}, {"ann"}), "Ann") << "names compare exactly";
    exec("INSERT INTO ledger_ban VALUES ('twitch:1', 1)");
    EXPECT_EQ(poke(chatters), "Cy");
    // Bo is short of points, Ann is banned and Cy's platform is now closed, which leaves no
    // candidate.
    cfg_.outputs.kick = false;
    EXPECT_EQ(poke(chatters), "none");
    // A cooldown of 0 minutes counts as one.
    poke_.per_user_cooldown_minutes = 0;
    // Di has points, no ban and an open platform, so the one-minute floor alone decides: refused
    // at 59 seconds, picked at 60.
    EXPECT_EQ(poke({chatter("4", "Di")}, {{"twitch:4", clock_.now() - 59s}}), "none");
    EXPECT_EQ(poke({chatter("4", "Di")}, {{"twitch:4", clock_.now() - 60s}}), "Di");
}

}  // namespace
}  // namespace qivo::streaming::engine
