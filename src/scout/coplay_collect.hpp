#pragma once
// The rules by which the co-play child turns what the Steam client answers
// into its result: which co-play players stay, who sits in the user's party
// lobby, how entries are merged and ordered, and which friends in the game
// are listed. Pure functions over plain values; the child feeds them what it
// reads through the library.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/function_ref.hpp"
#include "scout/coplay_records.hpp"

namespace qivo::scout {

// Base of individual SteamID64s.
inline constexpr std::uint64_t kSteamId64Base = 76561197960265728ULL;
// The game every co-play, friend-game and server check looks for.
inline constexpr std::uint32_t kCoplayGameAppId = 730;
// How far ahead of the clock a co-play time is still taken.
inline constexpr std::int64_t kCoplayAheadSecs = 60;
// Co-play times this long before the map start still count.
inline constexpr std::int64_t kMapStartMarginSecs = 180;
inline constexpr std::size_t kMaxCoplayPlayers = 18;
inline constexpr std::int32_t kMinLobbyMembers = 2;
inline constexpr std::int32_t kMaxLobbyMembers = 10;
// Size of the friend game-info record the library fills.
inline constexpr std::size_t kFriendGameInfoSize = 24;

// Low 32 bits of steam_id64 − base; 0 below the base.
std::uint32_t coplay_account_id(std::uint64_t steam_id64);
// The SteamID64 of an account id.
std::uint64_t steam_id64_of_account(std::uint32_t account_id);

// A text the library hands out (zero-terminated bytes, or null): copied, with
// ill-formed UTF-8 replaced by U+FFFD; null gives empty text.
std::string steam_text(const char* text);

// The friend game-info record (little-endian).
struct FriendGameInfo {
    std::uint64_t game_id = 0;  // low 24 bits: the app id
    std::uint32_t server_ip = 0;  // most significant byte printed first; 0 = no server
    std::uint16_t server_port = 0;
    std::uint16_t query_port = 0;
    std::uint64_t lobby = 0;  // 0 = not in a lobby

    std::uint32_t app_id() const { return static_cast<std::uint32_t>(game_id & 0xFFFFFF); }
    static FriendGameInfo from_bytes(std::span<const std::uint8_t, kFriendGameInfoSize> bytes);
};

// "a.b.c.d:port" when the friend plays the game on a server, else nothing.
std::optional<std::string> coplay_server_endpoint(const FriendGameInfo& info);

// One row of the Steam client's co-play list, in list order.
struct CoplayListRow {
    std::uint64_t steam_id = 0;
    std::uint32_t app_id = 0;
    std::int64_t time = 0;
};

// A co-play player kept: SteamID64 and co-play time.
struct CoplayPick {
    std::uint64_t steam_id = 0;
    std::int64_t time = 0;
    bool operator==(const CoplayPick&) const = default;
};

// The co-play players that count, newest first (equal times in list order):
// rows of the game with a time above 0 and at most now + 60, then from the
// newest those at or after the cut-off (map start − 180 when the start is
// known, else now − window), at most 18.
std::vector<CoplayPick> select_coplay_players(std::span<const CoplayListRow> rows, std::int64_t now,
                                              std::int64_t window, std::optional<std::int64_t> map_start);

// A friend in the user's friend list, with the game-info record when the
// library says the friend is in a game.
struct FriendState {
    std::uint64_t steam_id = 0;
    std::optional<FriendGameInfo> game;
};

// What the library answers about lobbies.
struct LobbyReader {
    FunctionRef<std::int32_t(std::uint64_t lobby)> member_count;
    FunctionRef<std::uint64_t(std::uint64_t lobby, std::int32_t index)> member_at;
};

// The members of the user's party: every lobby of a friend in the game (each
// lobby once) that has 2 to 10 members, the friend and the user among them;
// its members other than the user, each once, in the order met.
std::vector<std::uint64_t> coplay_party_members(std::uint64_t own_id, std::span<const FriendState> friends,
                                                const LobbyReader& lobbies);

// The SteamID64s whose names the child asks for: the picks, the party and
// the user, each once.
std::vector<std::uint64_t> coplay_name_requests(std::span<const CoplayPick> picks,
                                                std::span<const std::uint64_t> party,
                                                std::optional<std::uint64_t> own_id);

// One entry; `persona` and `server_endpoint` as the library gave them.
CoplayEntry build_coplay_entry(std::uint64_t steam_id, std::optional<std::uint64_t> own_id, std::int64_t now,
                               std::int64_t coplay_time, bool from_party, std::string persona,
                               std::optional<std::string> server_endpoint);

// Builds one entry for (SteamID64, co-play time, from party).
using CoplayEntryMaker = FunctionRef<CoplayEntry(std::uint64_t steam_id, std::int64_t coplay_time, bool from_party)>;

// The entries, one per SteamID64, newest co-play time first: the picks
// (marked from the party when in it; a repeat replaces the earlier entry),
// then party members not yet met (stamped now), then the user (stamped now
// when not yet met, else the existing entry marked as the user).
std::vector<CoplayEntry> merge_coplay_entries(std::span<const CoplayPick> picks, std::span<const std::uint64_t> party,
                                              std::optional<std::uint64_t> own_id, std::int64_t now,
                                              CoplayEntryMaker make);

// The SteamID64s of the friends in the game now, in list order.
std::vector<std::uint64_t> ingame_friend_ids(std::span<const FriendState> friends);

// [SteamID64, name] pairs of named friends, in order; an empty name drops the
// friend.
std::vector<CoplayFriend> coplay_friend_pairs(std::span<const std::pair<std::uint64_t, std::string>> named);

}  // namespace qivo::scout
