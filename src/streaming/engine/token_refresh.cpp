#include "streaming/engine/token_refresh.hpp"

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
// utility first: Boost 1.74's Asio misses it under C++23.
#include <boost/asio/io_context.hpp>

#include "app/app.hpp"
#include "streaming/clients/kick_proxy.hpp"
#include "streaming/clients/twitch_auth.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::engine {

namespace {

using Slot = std::optional<StoredTokens> StreamingStoreKey::*;
using Due = bool (*)(const std::optional<StoredTokens>&, std::int64_t);

constexpr auto kRefreshPeriod = std::chrono::seconds{60};

std::int64_t deadline(app::App& app) { return store_now(app) + kRefreshWindowSecs; }

bool due_timed(const std::optional<StoredTokens>& a, std::int64_t deadline) {
    return usable(a) && a->expires_at > 0 && a->expires_at <= deadline;
}
bool due_on_demand(const std::optional<StoredTokens>& a, std::int64_t deadline) {
    return usable(a) && a->expires_at != 0 && a->expires_at <= deadline;
}

Slot slot_member(AccountSlot slot) {
    switch (slot) {
        case AccountSlot::TwitchStreamer: return &StreamingStoreKey::twitch_streamer;
        case AccountSlot::TwitchBot: return &StreamingStoreKey::twitch_bot;
        case AccountSlot::Kick: break;
    }
    return &StreamingStoreKey::kick;
}

// A renewed account: the reply's values where it has them, the rest as stored.
StoredTokens merged(StoredTokens a, std::string access, std::string refresh, std::uint64_t expires_in,
                    std::int64_t now) {
    a.access_token = std::move(access);
    if (!refresh.empty()) a.refresh_token = std::move(refresh);
    if (expires_in > 0) a.expires_at = expiry_after(now, expires_in);
    return a;
}

// Puts `account` in `slot` only while the stored account still holds the
// refresh token the renewal used: a sign-in written meanwhile stays.
struct PutBack {
    Slot slot;
    std::string used_refresh_token;
    StoredTokens account;
};
void write_back(app::App& app, const std::vector<PutBack>& puts) {
    (void)update_streaming_store_key(app, [&](StreamingStoreKey& k) {
        bool changed = false;
        for (const auto& p : puts) {
            auto& stored = k.*(p.slot);
            if (!stored || stored->refresh_token != p.used_refresh_token) continue;
            stored = p.account;
            changed = true;
        }
        return changed;
    });
}

// What asking for an account's renewal gave.
struct Renewal {
    enum class Kind { not_needed, renewed, failed, abandoned };
    Kind kind = Kind::not_needed;
    // not_needed: the stored account when usable; renewed: the new one
    // (already saved); failed: the stored account the renewal tried;
    // abandoned (the runtime stopped before the answer): none.
    std::optional<StoredTokens> account;
};
using RenewalDone = std::function<void(Renewal)>;

class Flight;
// The renewals under way, one per account slot at most.
struct Flights {
    std::map<AccountSlot, std::weak_ptr<Flight>> table;
};

// One renewal under way for one account slot; whoever asks for the same
// slot meanwhile waits for its outcome instead of renewing again. The
// table and the waiters are under the streaming state's auth_refresh_lock,
// held for the look-up and the join only, never across a request. The
// request's callback owns the flight: a runtime stopped before the answer
// drops the callback, and the flight then ends as abandoned (nothing
// saved or marked), so that no one waits on.
class Flight {
public:
    Flight(app::App& app, std::shared_ptr<StreamingState> state, std::shared_ptr<Flights> flights, AccountSlot slot,
           StoredTokens tried)
        : app_(app), state_(std::move(state)), flights_(std::move(flights)), slot_(slot), tried_(std::move(tried)) {}
    ~Flight() { settle(std::nullopt, true); }

    // Joins the slot's renewal under way, or starts one when the stored
    // account is due by `due`. `done` runs once: on the runtime when a
    // request was made, else at once.
    static void join_or_start(app::App& app, AccountSlot slot, Due due, RenewalDone done);

private:
    // Sends the platform's refresh request; the callback owns the flight.
    static void send(std::shared_ptr<Flight> flight);

    // The outcome, told to every waiter once; a renewed account is saved
    // first, while the flight is still in the table: whoever asks meanwhile
    // joins it, and whoever asks once it has left reads the renewed account
    // (were it saved after leaving, a request in between would find the old
    // account due and renew it again).
    void settle(std::optional<StoredTokens> renewed, bool abandoned = false) {
        {
            std::lock_guard lock(state_->auth_refresh_lock);
            if (settling_) return;
            settling_ = true;
        }
        if (renewed) write_back(app_, {PutBack{slot_member(slot_), tried_.refresh_token, *renewed}});
        std::vector<RenewalDone> waiting;
        {
            std::lock_guard lock(state_->auth_refresh_lock);
            settled_ = true;
            waiting = std::move(waiting_);
            auto& table = flights_->table;
            if (auto it = table.find(slot_);
                it != table.end() && (it->second.expired() || it->second.lock().get() == this))
                table.erase(it);
        }
        Renewal outcome{Renewal::Kind::failed, tried_};
        if (renewed)
            outcome = Renewal{Renewal::Kind::renewed, std::move(renewed)};
        else if (abandoned)
            outcome = Renewal{Renewal::Kind::abandoned, std::nullopt};
        for (auto& done : waiting) done(outcome);
    }

    app::App& app_;
    std::shared_ptr<StreamingState> state_;
    std::shared_ptr<Flights> flights_;
    AccountSlot slot_;
    StoredTokens tried_;
    bool settling_ = false;  // settle() has begun
    bool settled_ = false;   // waiters are told: no one joins any more
    std::vector<RenewalDone> waiting_;
};

void Flight::join_or_start(app::App& app, AccountSlot slot, Due due, RenewalDone done) {
    auto state = app.states().get<StreamingState>();
    if (!state) return done(Renewal{Renewal::Kind::abandoned, std::nullopt});
    auto flights = app.states().get_or_put<Flights>([] { return std::make_shared<Flights>(); });
    std::shared_ptr<Flight> joined;  // released after the lock
    std::shared_ptr<Flight> started;
    std::optional<StoredTokens> not_due;
    {
        std::lock_guard lock(state->auth_refresh_lock);
        auto& table = flights->table;
        if (auto it = table.find(slot); it != table.end()) joined = it->second.lock();
        if (joined && !joined->settled_) {
            joined->waiting_.push_back(std::move(done));
            return;
        }
        auto record = read_streaming_store_key(app).value_or(StreamingStoreKey{});
        const auto& stored = record.*slot_member(slot);
        if (due(stored, deadline(app))) {
            started = std::make_shared<Flight>(app, state, flights, slot, *stored);
            started->waiting_.push_back(std::move(done));
            table[slot] = started;
        } else if (usable(stored)) {
            not_due = stored;
        }
    }
    if (started) return send(std::move(started));
    done(Renewal{Renewal::Kind::not_needed, std::move(not_due)});
}

void Flight::send(std::shared_ptr<Flight> flight) {
    app::App& app = flight->app_;
    const std::int64_t now = store_now(app);
    const StoredTokens& a = flight->tried_;
    if (flight->slot_ == AccountSlot::Kick) {
        // An empty access token or an "error" status is a failure.
        chat::kick_refresh_token_async(app.runtime().io(), a.refresh_token,
                                       [flight, now](chat::RelayAuthResult<chat::KickProxyResp> r) {
                                           if (!r || r->status == "error" || r->access_token.empty())
                                               return flight->settle(std::nullopt);
                                           flight->settle(merged(flight->tried_, std::move(r->access_token),
                                                                 std::move(r->refresh_token), r->expires_in, now));
                                       });
        return;
    }
    chat::twitch_refresh_token_async(app.runtime().io(), a.refresh_token,
                                     [flight, now](chat::RelayAuthResult<chat::TokenResp> r) {
                                         if (!r || r->access_token.empty()) return flight->settle(std::nullopt);
                                         auto out = merged(flight->tried_, std::move(r->access_token),
                                                           std::move(r->refresh_token),
                                                           positive_secs(r->expires_in), now);
                                         if (!r->scope.empty()) out.scopes = std::move(r->scope);
                                         flight->settle(std::move(out));
                                     });
}

// One timed pass on its way: the due accounts' renewals, then (once all
// are in) the failed ones marked expired and the front end told.
struct Pass {
    explicit Pass(app::App& a, std::function<void()> d) : app(a), done(std::move(d)) {}
    app::App& app;
    std::function<void()> done;
    std::mutex mu;
    std::size_t left = 0;
    bool tried = false;
    bool twitch_failed = false;
    bool kick_failed = false;
    std::vector<PutBack> expired;

    void take(AccountSlot slot, Renewal r) {
        {
            std::lock_guard lock(mu);
            if (r.kind == Renewal::Kind::renewed || r.kind == Renewal::Kind::failed) tried = true;
            if (r.kind == Renewal::Kind::failed) {
                (slot == AccountSlot::Kick ? kick_failed : twitch_failed) = true;
                const std::int64_t now = store_now(app);
                StoredTokens marked = *r.account;
                marked.expires_at = now > 0 ? now - 1 : -1;
                expired.push_back(PutBack{slot_member(slot), r.account->refresh_token, std::move(marked)});
            }
            if (--left > 0) return;
        }
        if (!expired.empty()) write_back(app, expired);
        if (tried) {
            emit_auth_status(app);
            if (twitch_failed) emit_token_expired(app, "twitch");
            if (kick_failed) emit_token_expired(app, "kick");
        }
        if (done) done();
    }
};

}  // namespace

std::optional<StoredTokens> twitch_refresh_if_expiring(app::App& app, const std::optional<StoredTokens>& account) {
    return refresh_if_expiring(
        app, account && account->identity == "bot" ? AccountSlot::TwitchBot : AccountSlot::TwitchStreamer, account);
}

void refresh_if_expiring_async(app::App& app, AccountSlot slot, const std::optional<StoredTokens>& account,
                               std::function<void(std::optional<StoredTokens>)> done) {
    if (!usable(account)) return done(std::nullopt);
    if (!due_on_demand(account, deadline(app))) return done(account);
    Flight::join_or_start(app, slot, &due_on_demand, [done = std::move(done)](Renewal r) {
        const bool got = r.kind == Renewal::Kind::renewed || r.kind == Renewal::Kind::not_needed;
        done(got ? std::move(r.account) : std::nullopt);
    });
}

std::optional<StoredTokens> refresh_if_expiring(app::App& app, AccountSlot slot,
                                                const std::optional<StoredTokens>& account) {
    if (!usable(account)) return std::nullopt;
    if (!due_on_demand(account, deadline(app))) return account;
    auto outcome = std::make_shared<std::promise<std::optional<StoredTokens>>>();
    auto renewed = outcome->get_future();
    refresh_if_expiring_async(app, slot, account,
                              [outcome](std::optional<StoredTokens> a) { outcome->set_value(std::move(a)); });
    // A runtime that stops first never answers: the caller (a job the
    // shutdown waits for) then goes on without the account.
    while (renewed.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (app.runtime().io().stopped()) return std::nullopt;
    return renewed.get();
}

void refresh_tokens_tick(app::App& app, std::function<void()> done) {
    auto record = read_streaming_store_key(app);
    const std::int64_t due_by = deadline(app);
    std::vector<AccountSlot> due;
    if (record)
        for (AccountSlot slot : {AccountSlot::TwitchStreamer, AccountSlot::TwitchBot, AccountSlot::Kick})
            if (due_timed((*record).*slot_member(slot), due_by)) due.push_back(slot);
    if (due.empty()) {
        if (done) done();
        return;
    }
    auto pass = std::make_shared<Pass>(app, std::move(done));
    pass->left = due.size();
    for (AccountSlot slot : due)
        Flight::join_or_start(app, slot, &due_timed, [pass, slot](Renewal r) { pass->take(slot, std::move(r)); });
}

void token_refresh_loop(app::App& app, std::stop_token stop) {
    while (app.clock().sleep_for(kRefreshPeriod, stop)) {
        // The pass waits on the runtime; this thread only learns when it
        // is over, so that two passes never overlap. A stop leaves the pass
        // to end on the runtime.
        auto over = std::make_shared<std::promise<void>>();
        auto finished = over->get_future();
        refresh_tokens_tick(app, [over] { over->set_value(); });
        while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (stop.stop_requested()) return;
    }
}

}  // namespace qivo::streaming::engine
