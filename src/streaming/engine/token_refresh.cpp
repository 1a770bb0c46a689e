#include "streaming/engine/token_refresh.hpp"

#include <chrono>
#include <mutex>
#include <string>

#include "app/app.hpp"
#include "streaming/chat/kick_proxy.hpp"
#include "streaming/chat/twitch_auth.hpp"
#include "streaming/engine/streaming_state.hpp"

namespace qivo::streaming::engine {

namespace {

using Slot = std::optional<StoredTokens> StreamingStoreKey::*;

constexpr auto kRefreshPeriod = std::chrono::seconds{60};

std::int64_t deadline(app::App& app) { return store_now(app) + kRefreshWindowSecs; }

bool due_timed(const std::optional<StoredTokens>& a, std::int64_t deadline) {
    return usable(a) && a->expires_at > 0 && a->expires_at <= deadline;
}
bool due_on_demand(const std::optional<StoredTokens>& a, std::int64_t deadline) {
    return usable(a) && a->expires_at != 0 && a->expires_at <= deadline;
}

// A renewed account: the reply's values where it has them, the rest as stored.
StoredTokens merged(StoredTokens a, std::string access, std::string refresh, std::uint64_t expires_in,
                    std::int64_t now) {
    a.access_token = std::move(access);
    if (!refresh.empty()) a.refresh_token = std::move(refresh);
    if (expires_in > 0) a.expires_at = expiry_after(now, expires_in);
    return a;
}

// Renews one account; none when the platform refused or failed. An empty
// access token counts as a failure on both platforms.
std::optional<StoredTokens> renew(app::App& app, bool kick, const StoredTokens& a) {
    const std::int64_t now = store_now(app);
    if (kick) {
        auto r = chat::kick_refresh_token(a.refresh_token);
        if (!r || r->status == "error" || r->access_token.empty()) return std::nullopt;
        return merged(a, std::move(r->access_token), std::move(r->refresh_token), r->expires_in, now);
    }
    auto r = chat::twitch_refresh_token(a.refresh_token);
    if (!r || r->access_token.empty()) return std::nullopt;
    auto out = merged(a, std::move(r->access_token), std::move(r->refresh_token), positive_secs(r->expires_in), now);
    if (!r->scope.empty()) out.scopes = std::move(r->scope);
    return out;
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

std::optional<StoredTokens> refresh_on_demand(app::App& app, Slot slot, bool kick,
                                              const std::optional<StoredTokens>& given) {
    if (!usable(given)) return std::nullopt;
    if (!due_on_demand(given, deadline(app))) return given;
    std::lock_guard lock(streaming_state(app).auth_refresh_lock);
    auto record = read_streaming_store_key(app).value_or(StreamingStoreKey{});
    const auto& stored = record.*slot;
    if (!usable(stored)) return std::nullopt;
    if (!due_on_demand(stored, deadline(app))) return stored;
    auto renewed = renew(app, kick, *stored);
    if (!renewed) return std::nullopt;
    write_back(app, {PutBack{slot, stored->refresh_token, *renewed}});
    return renewed;
}

}  // namespace

std::optional<StoredTokens> twitch_refresh_if_expiring(app::App& app, const std::optional<StoredTokens>& account) {
    return refresh_if_expiring(
        app, account && account->identity == "bot" ? AccountSlot::TwitchBot : AccountSlot::TwitchStreamer, account);
}

std::optional<StoredTokens> refresh_if_expiring(app::App& app, AccountSlot slot,
                                                const std::optional<StoredTokens>& account) {
    switch (slot) {
        case AccountSlot::TwitchStreamer:
            return refresh_on_demand(app, &StreamingStoreKey::twitch_streamer, false, account);
        case AccountSlot::TwitchBot: return refresh_on_demand(app, &StreamingStoreKey::twitch_bot, false, account);
        case AccountSlot::Kick: break;
    }
    return refresh_on_demand(app, &StreamingStoreKey::kick, true, account);
}

void refresh_tokens_tick(app::App& app) {
    std::lock_guard lock(streaming_state(app).auth_refresh_lock);
    auto record = read_streaming_store_key(app);
    if (!record) return;
    const std::int64_t due_by = deadline(app);
    const std::int64_t now = store_now(app);
    std::vector<PutBack> puts;
    bool twitch_failed = false;
    bool kick_failed = false;
    auto pass = [&](Slot slot, bool kick) {
        const auto& stored = (*record).*slot;
        if (!due_timed(stored, due_by)) return;
        auto renewed = renew(app, kick, *stored);
        if (!renewed) {
            (kick ? kick_failed : twitch_failed) = true;
            renewed = *stored;
            renewed->expires_at = now > 0 ? now - 1 : -1;
        }
        puts.push_back(PutBack{slot, stored->refresh_token, std::move(*renewed)});
    };
    pass(&StreamingStoreKey::twitch_streamer, false);
    pass(&StreamingStoreKey::twitch_bot, false);
    pass(&StreamingStoreKey::kick, true);
    if (puts.empty()) return;
    write_back(app, puts);
    emit_auth_status(app);
    if (twitch_failed) emit_token_expired(app, "twitch");
    if (kick_failed) emit_token_expired(app, "kick");
}

void token_refresh_loop(app::App& app, std::stop_token stop) {
    while (app.clock().sleep_for(kRefreshPeriod, stop)) refresh_tokens_tick(app);
}

}  // namespace qivo::streaming::engine
