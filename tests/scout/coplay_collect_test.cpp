// The co-play child's collection rules over plain inputs: which co-play
// players stay, who forms the party, how entries merge, and which friends in
// the game are listed.
#include "scout/coplay_collect.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

namespace qivo::scout {
namespace {

// A fixed clock, so that windows and ages come out the same on each run.
constexpr std::int64_t kNow = 1'700'000'000;
// Turns a small account number into a full SteamID64, which keeps the tables below readable.
constexpr std::uint64_t id(std::uint32_t account) { return kSteamId64Base + account; }

std::vector<std::int64_t> times_of(const std::vector<CoplayPick>& picks) {
    std::vector<std::int64_t> out;
    for (const auto& p : picks) out.push_back(p.time);
    return out;
}

// Without a map start, a time is kept when it is above 0, at most 60 seconds ahead of now and no
// older than the window. With a map start the limit is 180 seconds before it and the window no
// longer counts: S - 180 stays under window 0, while S - 181 goes under window 10800. The two
// extreme rows would overflow 64 bits in a plain subtraction, such as now minus the smallest
// integer, and must still give a sensible answer.
TEST(CoplaySelect, TimeWindowAndMapStart) {
    struct Case {
        const char* name;
        std::int64_t time;
        std::int64_t window;
        std::optional<std::int64_t> map_start;
        bool kept;
    } cases[] = {
        {"time 0", 0, 10800, std::nullopt, false},
        {"negative time", -5, 10800, std::nullopt, false},
        {"now + 60", kNow + 60, 10800, std::nullopt, true},
        {"now + 61", kNow + 61, 10800, std::nullopt, false},
        {"at the window's edge", kNow - 10800, 10800, std::nullopt, true},
        {"past the window", kNow - 10801, 10800, std::nullopt, false},
        {"window 0: now", kNow, 0, std::nullopt, true},
        {"window 0: a second ago", kNow - 1, 0, std::nullopt, false},
        {"map start S: S - 180", kNow - 1000 - 180, 0, kNow - 1000, true},
        {"map start S: S - 181", kNow - 1000 - 181, 10800, kNow - 1000, false},
        {"extreme window", 1, std::numeric_limits<std::int64_t>::min(), std::nullopt, false},
        {"extreme negative start", 1, 0, std::numeric_limits<std::int64_t>::min(), true},
    };
    for (const auto& c : cases) {
        // A single row per case, so the number of picks is the verdict itself.
        const CoplayListRow rows[] = {{id(1), kCoplayGameAppId, c.time}};
        auto picks = select_coplay_players(rows, kNow, c.window, c.map_start);
        EXPECT_EQ(picks.size(), c.kept ? 1u : 0u) << c.name;
    }
}

TEST(CoplaySelect, OnlyTheGameAndRealIdsThenTheEighteenNewest) {
    std::vector<CoplayListRow> rows;
    // Both unwanted rows are newer than all the good ones. If they were dropped after the cut to
    // eighteen, they would take two places from real players.
    rows.push_back({0, kCoplayGameAppId, kNow - 1});
    rows.push_back({id(99), 440, kNow - 1});
    // Times rise with i, so the input is oldest first: id(1) is at now - 100 and id(20) at now -
    // 81. Eighteen places reach down to i = 2, which is id(3) at now - 98.
    for (std::uint32_t i = 0; i < 20; ++i) rows.push_back({id(i + 1), kCoplayGameAppId, kNow - 100 + i});
    auto picks = select_coplay_players(rows, kNow, 10800, std::nullopt);
    ASSERT_EQ(picks.size(), 18u);
    EXPECT_EQ(picks.front(), (CoplayPick{id(20), kNow - 81}));
    EXPECT_EQ(picks.back(), (CoplayPick{id(3), kNow - 98})) << "the two oldest are left out";

    // id(1) and id(3) share a time, so an unstable sort could swap them.
    const CoplayListRow ties[] = {{id(1), kCoplayGameAppId, kNow - 5},
                                  {id(2), kCoplayGameAppId, kNow - 1},
                                  {id(3), kCoplayGameAppId, kNow - 5}};
    auto ordered = select_coplay_players(ties, kNow, 100, std::nullopt);
    EXPECT_EQ(ordered, (std::vector<CoplayPick>{{id(2), kNow - 1}, {id(1), kNow - 5}, {id(3), kNow - 5}}))
        << "newest first, equal times in list order";
    EXPECT_EQ(times_of(select_coplay_players({}, kNow, 100, std::nullopt)), std::vector<std::int64_t>{});
}

// Lobbies as the library would answer, counting how often each is examined.
struct Lobbies {
    std::map<std::uint64_t, std::vector<std::uint64_t>> members;
    std::map<std::uint64_t, int> examined;

    std::vector<std::uint64_t> party(std::uint64_t own, const std::vector<FriendState>& friends) {
        auto count = [&](std::uint64_t lobby) -> std::int32_t {
            // Each size query counts as one examination, which lets a test see whether a lobby was
            // asked about twice. An unknown lobby has size 0.
            ++examined[lobby];
            auto it = members.find(lobby);
            return it == members.end() ? 0 : static_cast<std::int32_t>(it->second.size());
        };
        // The checked at() throws when an index runs past the reported size, so reading too far
        // fails the test instead of returning rubbish.
        auto at = [&](std::uint64_t lobby, std::int32_t k) { return members.at(lobby).at(static_cast<std::size_t>(k)); };
        // Both callbacks refer to this object and to locals, so they are valid for the length of
        // this call and no longer.
        return coplay_party_members(own, friends, LobbyReader{count, at});
    }
};

FriendState in_lobby(std::uint64_t friend_id, std::uint64_t lobby, std::uint64_t game = kCoplayGameAppId) {
    FriendGameInfo g;
    g.game_id = game;
    g.lobby = lobby;
    return {friend_id, g};
}

TEST(CoplayParty, LobbyRules) {
    // The user is account 7, which is why the member lists below jump from 6 to 8.
    const std::uint64_t own = id(7);
    constexpr std::uint64_t L = 109775240000000001ULL;
    // A lobby counts as a party when it has two to ten members and the user is one of them. The
    // result leaves out the user and zero ids and keeps the lobby's order: ten members give nine
    // others, eleven give none.
    struct Case {
        const char* name;
        std::vector<std::uint64_t> lobby;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {"user, friend and another", {id(1), own, id(2), 0}, {id(1), id(2)}},
        {"a pair", {own, id(1)}, {id(1)}},
        {"one member", {id(1)}, {}},
        {"user missing", {id(1), id(2), id(3)}, {}},
        {"ten members", {own, id(1), id(2), id(3), id(4), id(5), id(6), id(8), id(9), id(10)},
         {id(1), id(2), id(3), id(4), id(5), id(6), id(8), id(9), id(10)}},
        {"eleven members", {own, id(1), id(2), id(3), id(4), id(5), id(6), id(8), id(9), id(10), id(11)}, {}},
    };
    for (const auto& c : cases) {
        Lobbies lobbies;
        lobbies.members[L] = c.lobby;
        EXPECT_EQ(lobbies.party(own, {in_lobby(id(1), L)}), c.expected) << c.name;
    }

    Lobbies lobbies;
    lobbies.members[L] = {own, id(1), id(2)};
    // The user is in this lobby too, yet it adds nobody, because id(4), the friend it was found
    // through, is not among its members.
    lobbies.members[L + 1] = {own, id(3)};  // id(3) is not the friend that led here
    const std::vector<FriendState> friends = {
        {id(5), std::nullopt},         // not in a game
        in_lobby(0, L),                // no friend
        in_lobby(id(6), L + 2, 440),   // another game
        in_lobby(id(6), 0),            // no lobby
        in_lobby(id(1), L),
        in_lobby(id(2), L),            // the same lobby again
        in_lobby(id(4), L + 1),
    };
    EXPECT_EQ(lobbies.party(own, friends), (std::vector<std::uint64_t>{id(1), id(2)}));
    // Lobby L + 2 and lobby 0 do not appear here, so the game and lobby checks come before any
    // lobby is queried. L + 1 is examined even though L already gave a party.
    EXPECT_EQ(lobbies.examined, (std::map<std::uint64_t, int>{{L, 1}, {L + 1, 1}})) << "each lobby examined once";
}

// Entries built the way the child builds them, persona "p<account>".
std::vector<CoplayEntry> merged(const std::vector<CoplayPick>& picks, const std::vector<std::uint64_t>& party,
                                std::optional<std::uint64_t> own) {
    // The merge decides the time and the party flag of each id, and the callback builds the entry
    // from them. The same own id and clock go to both, so is_self and seconds_ago agree with the
    // merge.
    return merge_coplay_entries(picks, party, own, kNow, [&](std::uint64_t sid, std::int64_t t, bool from_party) {
        return build_coplay_entry(sid, own, kNow, t, from_party, "p" + std::to_string(coplay_account_id(sid)),
                                  std::nullopt);
    });
}

// The fields that vary between the cases. The id text and persona follow from the account, so
// seen() checks them on the way.
struct Seen {
    std::uint32_t account;
    std::int64_t coplay_time;
    std::int64_t seconds_ago;
    bool is_self;
    bool from_party;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const std::vector<CoplayEntry>& entries) {
    std::vector<Seen> out;
    for (const auto& e : entries) {
        EXPECT_EQ(e.steam_id64, std::to_string(id(e.account_id)));
        EXPECT_EQ(e.persona, "p" + std::to_string(e.account_id));
        out.push_back({e.account_id, e.coplay_time, e.seconds_ago, e.is_self, e.from_party});
    }
    return out;
}

TEST(CoplayMerge, PartySelfAndCoplayPlayersBecomeOneEntryEach) {
    const std::vector<CoplayPick> picks = {{id(1), kNow + 60}, {id(2), kNow - 30}, {id(3), kNow - 50}};

    // id(2) is both in the list and in the party: it keeps its co-play time of now - 30 and gains
    // the party flag. Entries come out newest first, and seconds_ago is now minus the time, so a
    // time 60 seconds ahead gives -60.
    EXPECT_EQ(seen(merged(picks, {id(2), id(4)}, id(9))),
              (std::vector<Seen>{{1, kNow + 60, -60, false, false},
                                 {4, kNow, 0, false, true},   // party only: stamped now
                                 {9, kNow, 0, true, false},   // the user: stamped now
                                 {2, kNow - 30, 30, false, true},
                                 {3, kNow - 50, 50, false, false}}));

    EXPECT_EQ(seen(merged(picks, {}, std::nullopt)),
              (std::vector<Seen>{{1, kNow + 60, -60, false, false},
                                 {2, kNow - 30, 30, false, false},
                                 {3, kNow - 50, 50, false, false}}))
        << "no own id: no self entry";

    EXPECT_EQ(seen(merged({{id(9), kNow - 10}}, {}, id(9))), (std::vector<Seen>{{9, kNow - 10, 10, true, false}}))
        << "the user met in the co-play list keeps that time";

    // Replacement goes by position, not by age: now - 20 wins although now - 10 is newer.
    EXPECT_EQ(seen(merged({{id(1), kNow - 10}, {id(1), kNow - 20}}, {}, std::nullopt)),
              (std::vector<Seen>{{1, kNow - 20, 20, false, false}}))
        << "a repeated SteamID64: the later row replaces the earlier";

    EXPECT_EQ(seen(merged({}, {}, id(9))), (std::vector<Seen>{{9, kNow, 0, true, false}}));
}

TEST(CoplayMerge, NameRequestsEachIdOnce) {
    // id(1) is a pick and the user, id(2) a pick and a party member; each is still asked for once.
    EXPECT_EQ(coplay_name_requests(std::vector<CoplayPick>{{id(1), 1}, {id(2), 2}},
                                   std::vector<std::uint64_t>{id(2), id(3)}, id(1)),
              (std::vector<std::uint64_t>{id(1), id(2), id(3)}));
}

TEST(CoplayEntryParts, AccountIdsEndpointsAndTexts) {
    // An id below the base gives 0 instead of wrapping round to a huge account number.
    EXPECT_EQ(coplay_account_id(kSteamId64Base - 1), 0u);
    EXPECT_EQ(coplay_account_id(kSteamId64Base + 12345), 12345u);
    // The difference from the base is 0x100000005, and the cut to 32 bits leaves 5.
    EXPECT_EQ(coplay_account_id(kSteamId64Base + 0x1'0000'0005ULL), 5u) << "low 32 bits";
    EXPECT_EQ(steam_id64_of_account(12345), 76561197960278073ULL);

    // The record is little-endian: game id at byte 0, address at 8, port at 12, lobby at 16. Bytes
    // that are not filled in stay zero.
    std::array<std::uint8_t, kFriendGameInfoSize> bytes{};
    // 0x02DA is 730. The 0x7F in the top byte lies outside the app id, so app_id() has to mask it
    // off.
    const std::uint8_t game[] = {0xDA, 0x02, 0, 0, 0, 0, 0, 0x7F};  // app 730 in the low 24 bits
    const std::uint8_t ip[] = {0x01, 0x00, 0x00, 0x0A};
    // 0x6987 is 27015. The address above reads as 0x0A000001 and is printed from its highest byte
    // down, as 10.0.0.1.
    const std::uint8_t port[] = {0x87, 0x69};  // 27015
    const std::uint8_t lobby[] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::copy(std::begin(game), std::end(game), bytes.begin());
    std::copy(std::begin(ip), std::end(ip), bytes.begin() + 8);
    std::copy(std::begin(port), std::end(port), bytes.begin() + 12);
    std::copy(std::begin(lobby), std::end(lobby), bytes.begin() + 16);
    const FriendGameInfo info = FriendGameInfo::from_bytes(bytes);
    EXPECT_EQ(info.app_id(), 730u);
    EXPECT_EQ(info.server_ip, 0x0A000001u);
    EXPECT_EQ(info.server_port, 27015);
    EXPECT_EQ(info.lobby, 0x0807060504030201ULL);
    EXPECT_EQ(coplay_server_endpoint(info), "10.0.0.1:27015");

    FriendGameInfo no_server = info;
    no_server.server_ip = 0;
    EXPECT_EQ(coplay_server_endpoint(no_server), std::nullopt);
    // The address and port are still set here, so it is the other game alone that removes the
    // endpoint.
    FriendGameInfo other_game = info;
    other_game.game_id = 440;
    EXPECT_EQ(coplay_server_endpoint(other_game), std::nullopt);
    // The highest bit of the address is set and the port is at its maximum, so signed handling of
    // either would show in the text.
    FriendGameInfo high{730, 0xFFFEFDFC, 65535, 0, 0};
    EXPECT_EQ(coplay_server_endpoint(high), "255.254.253.252:65535");

    EXPECT_EQ(steam_text(nullptr), "");
    EXPECT_EQ(steam_text("ok"), "ok");
    // A byte that is not valid UTF-8 becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(steam_text("a\xff"), "a\xef\xbf\xbd");
}

TEST(CoplayFriends, InGameFriendsWithNames) {
    // id(1) is listed although its lobby is 0: being in the game is enough. Another game, no game
    // at all and a zero id each drop a friend.
    const std::vector<FriendState> friends = {in_lobby(id(1), 0), in_lobby(id(2), 5, 440), {id(3), std::nullopt},
                                              in_lobby(0, 0), in_lobby(id(4), 9)};
    EXPECT_EQ(ingame_friend_ids(friends), (std::vector<std::uint64_t>{id(1), id(4)}));

    const std::vector<std::pair<std::uint64_t, std::string>> named = {{id(1), "Ann"}, {id(4), ""}, {id(5), "Bo"}};
    EXPECT_EQ(coplay_friend_pairs(named),
              (std::vector<CoplayFriend>{{std::to_string(id(1)), "Ann"}, {std::to_string(id(5)), "Bo"}}))
        << "a friend with an empty name is left out";
}

}  // namespace
}  // namespace qivo::scout
