#include "scout/coplay_collect.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "game/text_file.hpp"

namespace qivo::scout {

namespace {

template <class T>
T read_le(std::span<const std::uint8_t, kFriendGameInfoSize> bytes, std::size_t offset) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(bytes[offset + i]) << (8 * i));
    return value;
}

// a − b, held at the ends of the range (the window comes from outside).
std::int64_t minus_saturating(std::int64_t a, std::int64_t b) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (b > 0 && a < lo + b) return lo;
    if (b < 0 && a > hi + b) return hi;
    return a - b;
}

bool contains(std::span<const std::uint64_t> ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::uint32_t coplay_account_id(std::uint64_t steam_id64) {
    if (steam_id64 < kSteamId64Base) return 0;
    return static_cast<std::uint32_t>(steam_id64 - kSteamId64Base);
}

std::uint64_t steam_id64_of_account(std::uint32_t account_id) { return kSteamId64Base | account_id; }

std::string steam_text(const char* text) { return text ? game::lossy_utf8(text) : std::string(); }

FriendGameInfo FriendGameInfo::from_bytes(std::span<const std::uint8_t, kFriendGameInfoSize> bytes) {
    FriendGameInfo info;
    info.game_id = read_le<std::uint64_t>(bytes, 0);
    info.server_ip = read_le<std::uint32_t>(bytes, 8);
    info.server_port = read_le<std::uint16_t>(bytes, 12);
    info.query_port = read_le<std::uint16_t>(bytes, 14);
    info.lobby = read_le<std::uint64_t>(bytes, 16);
    return info;
}

std::optional<std::string> coplay_server_endpoint(const FriendGameInfo& info) {
    if (info.app_id() != kCoplayGameAppId || info.server_ip == 0) return std::nullopt;
    const std::uint32_t ip = info.server_ip;
    return fmt::format("{}.{}.{}.{}:{}", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, info.server_port);
}

std::vector<CoplayPick> select_coplay_players(std::span<const CoplayListRow> rows, std::int64_t now,
                                              std::int64_t window, std::optional<std::int64_t> map_start) {
    std::vector<CoplayPick> picks;
    for (const CoplayListRow& row : rows) {
        if (row.steam_id == 0 || row.app_id != kCoplayGameAppId) continue;
        if (row.time <= 0 || row.time > now + kCoplayAheadSecs) continue;
        picks.push_back({row.steam_id, row.time});
    }
    std::stable_sort(picks.begin(), picks.end(), [](const CoplayPick& a, const CoplayPick& b) { return a.time > b.time; });
    const std::int64_t cutoff =
        map_start ? minus_saturating(*map_start, kMapStartMarginSecs) : minus_saturating(now, window);
    std::vector<CoplayPick> kept;
    for (const CoplayPick& p : picks) {
        if (kept.size() == kMaxCoplayPlayers) break;
        if (p.time >= cutoff) kept.push_back(p);
    }
    return kept;
}

std::vector<std::uint64_t> coplay_party_members(std::uint64_t own_id, std::span<const FriendState> friends,
                                                const LobbyReader& lobbies) {
    std::vector<std::uint64_t> party;
    std::unordered_set<std::uint64_t> lobbies_met;
    std::vector<std::uint64_t> members;
    for (const FriendState& f : friends) {
        if (f.steam_id == 0 || !f.game) continue;
        if (f.game->app_id() != kCoplayGameAppId || f.game->lobby == 0) continue;
        const std::uint64_t lobby = f.game->lobby;
        if (!lobbies_met.insert(lobby).second) continue;
        const std::int32_t n = lobbies.member_count(lobby);
        if (n < kMinLobbyMembers || n > kMaxLobbyMembers) continue;
        members.clear();
        for (std::int32_t k = 0; k < n; ++k) members.push_back(lobbies.member_at(lobby, k));
        if (!contains(members, f.steam_id) || !contains(members, own_id)) continue;
        for (std::uint64_t m : members)
            if (m != 0 && m != own_id && !contains(party, m)) party.push_back(m);
    }
    return party;
}

std::vector<std::uint64_t> coplay_name_requests(std::span<const CoplayPick> picks,
                                                std::span<const std::uint64_t> party,
                                                std::optional<std::uint64_t> own_id) {
    std::vector<std::uint64_t> ids;
    const auto add = [&](std::uint64_t id) {
        if (!contains(ids, id)) ids.push_back(id);
    };
    for (const CoplayPick& p : picks) add(p.steam_id);
    for (std::uint64_t id : party) add(id);
    if (own_id) add(*own_id);
    return ids;
}

CoplayEntry build_coplay_entry(std::uint64_t steam_id, std::optional<std::uint64_t> own_id, std::int64_t now,
                               std::int64_t coplay_time, bool from_party, std::string persona,
                               std::optional<std::string> server_endpoint) {
    CoplayEntry e;
    e.steam_id64 = std::to_string(steam_id);
    e.account_id = coplay_account_id(steam_id);
    e.persona = std::move(persona);
    e.coplay_time = coplay_time;
    e.seconds_ago = now - coplay_time;
    e.is_self = own_id && *own_id == steam_id;
    e.from_party = from_party;
    e.server_endpoint = std::move(server_endpoint);
    return e;
}

std::vector<CoplayEntry> merge_coplay_entries(std::span<const CoplayPick> picks, std::span<const std::uint64_t> party,
                                              std::optional<std::uint64_t> own_id, std::int64_t now,
                                              CoplayEntryMaker make) {
    std::vector<CoplayEntry> entries;
    std::vector<std::uint64_t> ids;  // the SteamID64 of entries[i]
    const auto find = [&](std::uint64_t id) -> CoplayEntry* {
        auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? nullptr : &entries[static_cast<std::size_t>(it - ids.begin())];
    };
    const auto put = [&](std::uint64_t id, CoplayEntry entry) {
        if (CoplayEntry* existing = find(id)) {
            *existing = std::move(entry);
        } else {
            ids.push_back(id);
            entries.push_back(std::move(entry));
        }
    };
    for (const CoplayPick& p : picks) put(p.steam_id, make(p.steam_id, p.time, contains(party, p.steam_id)));
    for (std::uint64_t id : party) {
        if (CoplayEntry* existing = find(id))
            existing->from_party = true;
        else
            put(id, make(id, now, true));
    }
    if (own_id) {
        if (CoplayEntry* existing = find(*own_id))
            existing->is_self = true;
        else
            put(*own_id, make(*own_id, now, false));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CoplayEntry& a, const CoplayEntry& b) { return a.coplay_time > b.coplay_time; });
    return entries;
}

std::vector<std::uint64_t> ingame_friend_ids(std::span<const FriendState> friends) {
    std::vector<std::uint64_t> ids;
    for (const FriendState& f : friends)
        if (f.steam_id != 0 && f.game && f.game->app_id() == kCoplayGameAppId) ids.push_back(f.steam_id);
    return ids;
}

std::vector<CoplayFriend> coplay_friend_pairs(std::span<const std::pair<std::uint64_t, std::string>> named) {
    std::vector<CoplayFriend> pairs;
    for (const auto& [id, name] : named)
        if (!name.empty()) pairs.emplace_back(std::to_string(id), name);
    return pairs;
}

}  // namespace qivo::scout
