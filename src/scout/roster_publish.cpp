/*
 * Turns the merged players into the published list and announces it. A publish copies the merged
 * list, derives each player under the session lock, may trim the result, and then groups those
 * left by friendship and recent play. The locks of the merged list, session, profile cache and
 * published list are taken one after another, none inside another. Both event texts are written
 * before the list is moved into the shared state, and the events go out after the last lock is
 * released.
 */
#include "scout/roster_publish.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "app/app.hpp"
#include "steam/steam_api.hpp"

namespace qivo::scout {

namespace {

// Union-find over list positions.
class Groups {
public:
    explicit Groups(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
    // Climbs to the root of the position's group and points visited positions at their
    // grandparents on the way, so later searches take fewer steps.
    std::size_t find(std::size_t i) {
        while (parent_[i] != i) {
            parent_[i] = parent_[parent_[i]];
            i = parent_[i];
        }
        return i;
    }
    void join(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        // The smaller root wins, so a group's root is its earliest position: joining 4 with 2 and
        // then 2 with 0 leaves 0 as the root of all three.
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }
    // 1, 2, 3 ... in the order of each group's first member; none for a
    // player alone in his group.
    std::vector<std::optional<std::uint32_t>> numbers() {
        const std::size_t n = parent_.size();
        std::vector<std::size_t> size(n, 0);
        for (std::size_t i = 0; i < n; ++i) ++size[find(i)];
        std::vector<std::uint32_t> number(n, 0);
        std::uint32_t next = 1;
        std::vector<std::optional<std::uint32_t>> out(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t root = find(i);
            if (size[root] < 2) continue;
            // Zero marks a root without a number yet. With groups {0, 3} and {1, 2} and position 4
            // alone, the result is 1, 2, 2, 1 and none.
            if (number[root] == 0) number[root] = next++;
            out[i] = number[root];
        }
        return out;
    }

private:
    std::vector<std::size_t> parent_;
};

// Players who are not friendly share a team only when both sides are confirmed, or strangers of
// unknown side would be grouped as opponents. The sides themselves need no comparing, because the
// rules give a confirmed player who is not friendly the enemy side.
bool same_team(const RosterPlayer& a, const RosterPlayer& b) {
    if (a.is_friendly != b.is_friendly) return false;
    return a.is_friendly || (a.side_confirmed && b.side_confirmed);
}

using FriendSet = std::shared_ptr<const std::unordered_set<std::string>>;

// The Steam friends of each player as the profile cache holds them (null for
// none or an empty list), taken under the cache's lock alone.
std::vector<FriendSet> friend_sets(RosterState& state, const std::vector<RosterPlayer>& players) {
    // The result runs parallel to `players`, so it holds only while that list keeps its order.
    // Shared ownership keeps a set alive after the lock is released, even if its cache entry is
    // replaced meanwhile.
    std::vector<FriendSet> out(players.size());
    std::lock_guard lock(state.profile_cache_mu);
    for (std::size_t i = 0; i < players.size(); ++i) {
        auto it = state.profile_cache.find(players[i].steam_id64);
        if (it != state.profile_cache.end() && it->second.friend_set && !it->second.friend_set->empty())
            out[i] = it->second.friend_set;
    }
    return out;
}

// Looks in one direction only, so the caller asks for both players of a pair. A player without
// Leetify data lists nobody.
bool lists_teammate(const RosterPlayer& player, const std::string& other) {
    if (!player.leetify) return false;
    const auto& mates = player.leetify->recent_teammates;
    return std::any_of(mates.begin(), mates.end(), [&](const LeetifyTeammate& t) { return t.steam_id64 == other; });
}

}  // namespace

// A rank of -1 marks a dropped player. Real ranks never fall below 900,001, so the mark cannot be
// mistaken for one. With a team size of 5, a list of 7 CT, 2 T and 5 without a side first loses 2
// CT; the 12 left are over the total of 10, so the 2 lowest ranks among them go too.
void trim_to_team_size(std::vector<PublishedPlayer>& players, std::uint32_t team_size) {
    const auto by_rank = [&](std::vector<std::size_t>& positions, std::size_t keep) {
        if (positions.size() <= keep) return;
        // Only positions are sorted, so the players themselves stay in list order.
        std::stable_sort(positions.begin(), positions.end(),
                         [&](std::size_t a, std::size_t b) { return players[a].keep_rank > players[b].keep_rank; });
        for (std::size_t k = keep; k < positions.size(); ++k) players[positions[k]].keep_rank = -1;
    };
    for (const char* side : {"CT", "T"}) {
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < players.size(); ++i)
            if (players[i].player.side == side) positions.push_back(i);
        by_rank(positions, team_size);
    }
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < players.size(); ++i)
        if (players[i].keep_rank >= 0) kept.push_back(i);
    by_rank(kept, 2 * static_cast<std::size_t>(team_size));
    // Erasing waits until both passes are done, because the collected positions would no longer
    // fit a shortened list.
    std::erase_if(players, [](const PublishedPlayer& p) { return p.keep_rank < 0; });
}

bool own_team_trusted(const std::set<std::string>& own_team, const std::set<std::string>& gsi_teammates,
                      const std::vector<RosterPlayer>& players) {
    for (const RosterPlayer& p : players)
        if (gsi_teammates.contains(p.steam_id64) && !own_team.contains(p.steam_id64)) return false;
    return true;
}

void roster_publish(app::App& app) {
    auto state = app.states().get<RosterState>();
    if (!state) return;

    std::vector<RosterPlayer> merged = copy_locked(state->merged_mu, state->merged_players);
    const std::int64_t now = unix_now_secs(app.clock());

    std::vector<PublishedPlayer> derived;
    derived.reserve(merged.size());
    bool confirmed = false;
    bool has_api_key = false;
    {
        // The context points into the session's collections, so the lock has to last until the
        // last player is derived.
        std::lock_guard lock(state->session_mu);
        const RosterSession& s = state->session;
        PublishContext ctx;
        ctx.gsi_teammates = &s.gsi_teammates;
        ctx.ocr_ratings = &s.ocr_ratings;
        ctx.ocr_unranked = &s.ocr_unranked;
        ctx.team_mode = s.team_mode;
        ctx.own_side = s.own_side;
        ctx.enemy_side = opposite_side(s.own_side);
        if (s.own_team && own_team_trusted(*s.own_team, s.gsi_teammates, merged)) ctx.trusted_own_team = &*s.own_team;
        // Four teammates and the user make a full team of five, which lets the rules take everyone
        // else for an enemy.
        ctx.teammates_complete = s.gsi_teammates.size() >= 4;
        ctx.now = now;
        for (const RosterPlayer& p : merged) derived.push_back(derive_published_player(p, ctx));
        // A roster from a console listing keeps its full length. A team size of 0 switches the
        // trim off; passed on, it would drop everyone.
        if (s.team_mode && !s.status_block && s.team_size > 0) trim_to_team_size(derived, s.team_size);
        confirmed = s.status_block.has_value();
        has_api_key = s.has_api_key;
    }
    // The key the next look-ups use, not only the one the session began with:
    // a key set since, or a session not yet begun, is no reason to say none is.
    if (!has_api_key) has_api_key = !steam::stored_steam_api_key(app).empty();
    std::vector<RosterPlayer> players;
    players.reserve(derived.size());
    for (PublishedPlayer& d : derived) players.push_back(std::move(d.player));

    // Taken after the trim, since the sets are found by position in the final list.
    const auto friends = friend_sets(*state, players);
    const auto friend_link = [&](std::size_t i, std::size_t j) {
        return (friends[i] != nullptr && friends[i]->contains(players[j].steam_id64)) ||
               (friends[j] != nullptr && friends[j]->contains(players[i].steam_id64));
    };

    const std::size_t n = players.size();
    // Stacks join by Steam friendship alone, parties by friendship or a recent shared match, so a
    // stack always lies within one party. Links chain: if 0 is linked to 1 and 1 to 2, all three
    // get the same number even without a link between 0 and 2.
    Groups stacks(n);
    Groups parties(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!same_team(players[i], players[j])) continue;
            const bool friends_link = friend_link(i, j);
            if (friends_link) stacks.join(i, j);
            if (lists_teammate(players[i], players[j].steam_id64) ||
                lists_teammate(players[j], players[i].steam_id64) || friends_link)
                parties.join(i, j);
        }
    }
    const auto stack_numbers = stacks.numbers();
    const auto party_numbers = parties.numbers();
    for (std::size_t i = 0; i < n; ++i) {
        players[i].stack_group = stack_numbers[i];
        players[i].party_group = party_numbers[i];
    }

    const bool anyone_else = std::any_of(players.begin(), players.end(), [](const RosterPlayer& p) { return !p.is_self; });

    // An empty list, or one with only the user's own row, still counts as populating.
    std::string status = write_json_text(RosterStatusPayload{anyone_else ? "ready" : "populating", std::nullopt});
    // Has to come before the move below, which leaves `players` without its contents.
    std::string snapshot = write_json_text(RosterSnapshot{players, has_api_key, now, confirmed});
    {
        std::lock_guard lock(state->published_mu);
        state->published_players = std::move(players);
    }
    (void)app.shell().emit(kRosterStatusEvent, std::move(status));
    (void)app.shell().emit(kRosterUpdatedEvent, std::move(snapshot));
}

}  // namespace qivo::scout
