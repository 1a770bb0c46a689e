/*
 * Serves the roster enrichment's HTTP requests inside the test process and keeps a record of them.
 * A request goes through serve(), which sorts it by path, counts it, lets it wait while a hold or
 * delay applies, and then takes the reply from the test's handler or from steam_answer(). Requests
 * and the test share the counts, event log, handlers and hold under mu_, and cv_ carries news of
 * the hold in both directions. Handlers, delays and holds must be set before the requests they are
 * meant for, because serve() reads them on arrival.
 */
#include "support/roster_services.hpp"

#include <thread>

#include <nlohmann/json.hpp>

#include "app/remote_config.hpp"
#include "scout/faceit.hpp"
#include "scout/leetify_lookup.hpp"
#include "steam/steam_api.hpp"
#include "support/json_reply.hpp"

namespace qivo::testing {

namespace {

using nlohmann::json;
using Kind = FakeRosterServices::Kind;

constexpr std::string_view kLegacyPrefix = "/api/profile/id/";
constexpr std::string_view kFaceitPlayers = "/data/v4/players/";


// FriendList is in this set and in is_steam, so steam_requests() and worker_requests() both count
// it and their sum is not the total.
bool is_worker(Kind kind) {
    return kind == Kind::FriendList || kind == Kind::LeetifyPublic || kind == Kind::LeetifyLegacy ||
           kind == Kind::FaceitAccount || kind == Kind::FaceitStats;
}

bool is_steam(Kind kind) {
    return kind == Kind::Bans || kind == Kind::Summaries || kind == Kind::UserStats || kind == Kind::SteamLevel ||
           kind == Kind::OwnedGames || kind == Kind::FriendList;
}

// The player a worker request is about.
std::string player_of(Kind kind, const SeenRequest& r) {
    // FaceitStats falls to the default, so its events carry the whole path in steam_id. The substr
    // for LeetifyLegacy relies on kind_of having matched the prefix first.
    switch (kind) {
        case Kind::FriendList: return r.query_value("steamid").value_or("");
        case Kind::LeetifyPublic: return r.query_value("steam64_id").value_or("");
        case Kind::LeetifyLegacy: return r.path().substr(kLegacyPrefix.size());
        case Kind::FaceitAccount: return r.query_value("game_player_id").value_or("");
        default: return r.path();
    }
}

// The ids of a batched request that the service knows.
std::vector<std::string> known_ids(const SeenRequest& r, const std::set<std::string>& known) {
    std::vector<std::string> out;
    const std::string ids = r.query_value("steamids").value_or("");
    std::size_t start = 0;
    // `<=` lets the part after the last comma be read; end is then the size and start moves past
    // it, which ends the loop. "1,2,3" with 1 and 3 known gives {"1", "3"}, in request order, and
    // a repeated id is listed again.
    while (start <= ids.size()) {
        std::size_t end = ids.find(',', start);
        if (end == std::string::npos) end = ids.size();
        std::string id = ids.substr(start, end - start);
        if (known.contains(id)) out.push_back(std::move(id));
        start = end + 1;
    }
    return out;
}

}  // namespace

// server_ is the last member, so the mutex and maps exist before a request can reach serve(). All
// four clients get the same base, and only the path tells their requests apart. The bases are
// program-wide, so two of these objects alive together would redirect each other's traffic.
FakeRosterServices::FakeRosterServices() : server_([this](const SeenRequest& r) { return serve(r); }) {
    const std::string base = server_.url("/");
    steam::set_steam_api_base(base);
    scout::set_leetify_public_base(base);
    scout::set_leetify_legacy_base(base);
    scout::set_faceit_api_base(base);
    app::load_runtime_keys(json{{"runtime_keys", {{std::string(app::kFaceitKeyKey), "FAKE-KEY"}}}});
}

// Held requests are let go first, or they would sit out the rest of their 10 s while the server
// shuts down.
FakeRosterServices::~FakeRosterServices() {
    release();
    steam::set_steam_api_base(std::string(steam::kSteamApiDefaultBase));
    scout::set_leetify_public_base(std::string(scout::kLeetifyPublicDefaultBase));
    scout::set_leetify_legacy_base(std::string(scout::kLeetifyLegacyDefaultBase));
    scout::set_faceit_api_base(std::string(scout::kFaceitDefaultBase));
    app::load_runtime_keys(json{{"runtime_keys", {{std::string(app::kFaceitKeyKey), ""}}}});
}

// Read when the answer is built, so a request still held or delayed is answered from the new set.
void FakeRosterServices::set_known(std::set<std::string> ids) {
    std::lock_guard lock(mu_);
    known_ = std::move(ids);
}

void FakeRosterServices::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mu_);
    delay_ = delay;
}

// Takes precedence over the general delay even when it is zero, so one kind can stay quick while
// the others are slow.
void FakeRosterServices::set_delay(Kind kind, std::chrono::milliseconds delay) {
    std::lock_guard lock(mu_);
    kind_delays_[kind] = delay;
}

// Works for Steam kinds too, and then the known players no longer matter unless the handler looks
// at them. An empty handler brings the built-in answer back.
void FakeRosterServices::answer(Kind kind, Handler handler) {
    std::lock_guard lock(mu_);
    handlers_[kind] = std::move(handler);
}

// Only one kind is held at a time; a second call replaces the first.
void FakeRosterServices::hold(Kind kind) {
    std::lock_guard lock(mu_);
    hold_ = kind;
    held_ = 0;
}

void FakeRosterServices::release() {
    {
        std::lock_guard lock(mu_);
        hold_.reset();
    }
    cv_.notify_all();
}

// Returns false if the 10 s pass first. Requests that came and went do not add up: wait_held(2)
// needs two waiting together.
bool FakeRosterServices::wait_held(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds{10}, [&] { return held_ >= n; });
}

// Counts arrivals, so requests still held or delayed are included.
std::size_t FakeRosterServices::count(Kind kind) const {
    std::lock_guard lock(mu_);
    auto it = counts_.find(kind);
    return it == counts_.end() ? 0 : it->second;
}

std::size_t FakeRosterServices::count_where(bool (*wanted)(Kind)) const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& [kind, c] : counts_)
        if (wanted(kind)) n += c;
    return n;
}

std::size_t FakeRosterServices::steam_requests() const { return count_where(is_steam); }

std::size_t FakeRosterServices::worker_requests() const { return count_where(is_worker); }

std::size_t FakeRosterServices::max_in_flight() const {
    std::lock_guard lock(mu_);
    return max_in_flight_;
}

std::vector<FakeRosterServices::Event> FakeRosterServices::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

// in_flight_ is left alone because running requests will still lower it; from zero the unsigned
// count would wrap. Such requests log an end with no arrival in the fresh log.
void FakeRosterServices::reset_counts() {
    std::lock_guard lock(mu_);
    counts_.clear();
    events_.clear();
    max_in_flight_ = 0;
}

Kind FakeRosterServices::kind_of(const SeenRequest& r) {
    const std::string path = r.path();
    if (path == "/ISteamUser/GetPlayerBans/v1/") return Kind::Bans;
    if (path == "/ISteamUser/GetPlayerSummaries/v2/") return Kind::Summaries;
    if (path == "/ISteamUserStats/GetUserStatsForGame/v2/") return Kind::UserStats;
    if (path == "/IPlayerService/GetSteamLevel/v1/") return Kind::SteamLevel;
    if (path == "/IPlayerService/GetOwnedGames/v1/") return Kind::OwnedGames;
    if (path == "/ISteamUser/GetFriendList/v1/") return Kind::FriendList;
    if (path == "/v3/profile") return Kind::LeetifyPublic;
    // The legacy and FACEIT stats paths carry an id, so they are matched by prefix.
    // "/data/v4/players" without the final slash is the account look-up and does not match
    // kFaceitPlayers.
    if (path.starts_with(kLegacyPrefix)) return Kind::LeetifyLegacy;
    if (path == "/data/v4/players") return Kind::FaceitAccount;
    if (path.starts_with(kFaceitPlayers)) return Kind::FaceitStats;
    return Kind::Other;
}

// Reads known_ without locking, so the caller must hold mu_; locking here as well would deadlock.
// Only bans and summaries depend on the known players, the other Steam kinds give everyone the
// same data.
Reply FakeRosterServices::steam_answer(Kind kind, const SeenRequest& r) const {
    switch (kind) {
        case Kind::Bans: {
            json players = json::array();
            for (const std::string& k : known_ids(r, known_))
                players.push_back({{"SteamId", k}, {"VACBanned", false}, {"NumberOfGameBans", 0},
                                   {"EconomyBan", "none"}, {"DaysSinceLastBan", 0}});
            return json_reply({{"players", players}});
        }
        case Kind::Summaries: {
            json players = json::array();
            // The name ends in the id's last two characters, "76561198000000001" giving
            // "steam-01", so known ids need at least two characters.
            for (const std::string& k : known_ids(r, known_))
                players.push_back({{"steamid", k}, {"personaname", "steam-" + k.substr(k.size() - 2)},
                                   {"communityvisibilitystate", 3}, {"timecreated", 1'500'000'000},
                                   {"avatarfull", "https://avatars.invalid/" + k + ".jpg"}, {"loccountrycode", "DE"}});
            return json_reply({{"response", {{"players", players}}}});
        }
        case Kind::UserStats:
            return json_reply({{"playerstats",
                                {{"stats",
                                  {{{"name", "total_kills"}, {"value", 500}},
                                   {{"name", "total_deaths"}, {"value", 250}},
                                   {{"name", "total_time_played"}, {"value", 36000}},
                                   {{"name", "total_kills_ak47"}, {"value", 300}},
                                   {{"name", "total_kills_awp"}, {"value", 300}},
                                   {{"name", "total_kills_m4a1"}, {"value", 100}}}}}}});
        case Kind::SteamLevel: return json_reply({{"response", {{"player_level", 12}}}});
        case Kind::OwnedGames:
            return json_reply(
                {{"response", {{"game_count", 7}, {"games", {{{"appid", 730}, {"playtime_forever", 900}}}}}}});
        case Kind::FriendList:
            return json_reply({{"friendslist",
                                {{"friends", {{{"steamid", "76561198000000098"}}, {{"steamid", "76561198000000099"}}}}}}});
        default: return reply(404, "{}");
    }
}

Reply FakeRosterServices::serve(const SeenRequest& r) {
    const Kind kind = kind_of(r);
    const bool worker = is_worker(kind);
    const std::string player = worker ? player_of(kind, r) : std::string();
    Handler handler;
    std::chrono::milliseconds delay{0};
    {
        std::unique_lock lock(mu_);
        ++counts_[kind];
        if (worker) {
            events_.push_back({true, kind, player});
            // The arrival is counted before any hold or delay, so waiting requests are in flight
            // too. Two overlapping look-ups take in_flight_ to 2 and the maximum stays 2 after
            // both end.
            max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
        }
        // The handler is copied so that it can run after mu_ is dropped; it may then call count()
        // or answer() itself.
        if (auto it = handlers_.find(kind); it != handlers_.end()) handler = it->second;
        auto d = kind_delays_.find(kind);
        delay = d == kind_delays_.end() ? delay_ : d->second;
        if (hold_ == kind) {
            ++held_;
            // wait_held() and held requests wait on the same cv_, so everyone is woken and checks
            // their own condition. The wait gives up mu_ meanwhile, which lets other requests in.
            cv_.notify_all();
            cv_.wait_for(lock, std::chrono::seconds{10}, [&] { return hold_ != kind; });
            --held_;
        }
    }
    // Sleeping outside the lock lets delayed requests overlap instead of queueing.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    Reply out = handler ? handler(r) : [&] {
        std::lock_guard lock(mu_);
        return steam_answer(kind, r);
    }();
    // The end is logged before the reply is handed back, so a test that has its reply finds the
    // end in events().
    if (worker) {
        std::lock_guard lock(mu_);
        --in_flight_;
        events_.push_back({false, kind, player});
    }
    return out;
}

}  // namespace qivo::testing
