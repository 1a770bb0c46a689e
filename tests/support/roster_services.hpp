#pragma once
// The outside services of the roster enrichment on one local server on
// 127.0.0.1: the Steam Web API, Leetify's public and older profile endpoints
// and the FACEIT Data API. The Steam methods answer as Steam does for a set
// of known players; Leetify and FACEIT answer 404 until a test gives them a
// reply. Every request is counted by kind, can be delayed, and the worker
// look-ups (Leetify, FACEIT, friend list) are logged as they arrive and end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/loopback_server.hpp"

namespace qivo::testing {

class FakeRosterServices {
public:
    enum class Kind {
        Bans,
        Summaries,
        UserStats,
        SteamLevel,
        OwnedGames,
        FriendList,
        LeetifyPublic,
        LeetifyLegacy,
        FaceitAccount,
        FaceitStats,
        Other,
    };
    using Handler = std::function<Reply(const SeenRequest&)>;

    // One worker request beginning (arrive) or ending.
    struct Event {
        bool arrive = true;
        Kind kind = Kind::Other;
        std::string steam_id;
    };

    // Points the Steam, Leetify and FACEIT clients at this server and sets a
    // runtime FACEIT key; the destructor puts the built-in bases back.
    FakeRosterServices();
    ~FakeRosterServices();
    FakeRosterServices(const FakeRosterServices&) = delete;
    FakeRosterServices& operator=(const FakeRosterServices&) = delete;

    // Players the Steam Web API knows (bans and summaries list them).
    void set_known(std::set<std::string> ids);
    // Every answer waits this long first; the second form for one kind only.
    void set_delay(std::chrono::milliseconds delay);
    void set_delay(Kind kind, std::chrono::milliseconds delay);
    // Replaces the answer of one kind of request.
    void answer(Kind kind, Handler handler);
    // Holds every request of `kind` until release() (or 10 s).
    void hold(Kind kind);
    void release();
    // Waits up to 10 s until `n` requests of `kind` are held at once.
    bool wait_held(std::size_t n = 1);

    std::size_t count(Kind kind) const;
    // Requests to the Steam Web API of every kind.
    std::size_t steam_requests() const;
    std::size_t worker_requests() const;
    // The most worker requests in flight at one time.
    std::size_t max_in_flight() const;
    std::vector<Event> events() const;
    // Every request since the start (reset_counts leaves them).
    std::vector<SeenRequest> requests() const { return server_.requests(); }
    // Starts the counts, the event log and the in-flight maximum afresh.
    void reset_counts();

    static Kind kind_of(const SeenRequest& r);
    // Where the services answer, for a program started apart from the test.
    std::string base() const { return server_.url("/"); }

private:
    std::size_t count_where(bool (*wanted)(Kind)) const;
    Reply serve(const SeenRequest& r);
    Reply steam_answer(Kind kind, const SeenRequest& r) const;

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::set<std::string> known_;
    std::chrono::milliseconds delay_{0};
    std::map<Kind, std::chrono::milliseconds> kind_delays_;
    std::map<Kind, Handler> handlers_;
    std::map<Kind, std::size_t> counts_;
    std::vector<Event> events_;
    std::size_t in_flight_ = 0;
    std::size_t max_in_flight_ = 0;
    std::optional<Kind> hold_;
    std::size_t held_ = 0;
    LoopbackHttpServer server_;
};

}  // namespace qivo::testing
