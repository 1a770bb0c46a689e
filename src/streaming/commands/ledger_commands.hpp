#pragma once
// The streamer's own point changes from the front end: an adjustment of a
// viewer known by key, and a grant to a viewer known by chat handle (found
// in the ledger, or for Twitch through the Twitch user look-up).
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "streaming/betting/ledger_commands.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}

namespace qivo::streaming::commands {

inline constexpr std::string_view kGrantLabel = "Coin grant";
inline constexpr std::string_view kGrantEvent = "wallet_grant_by_handle";
// The most a grant by handle gives at once.
inline constexpr std::int64_t kGrantMax = 1'000'000;

// The viewer's new balance (never below 0), journalled as "admin"; a
// positive delta to a viewer with a ledger row also notifies "grant". A
// change that did not land answers the balance the ledger holds (0 without
// stats.db) and notifies nothing.
std::int64_t streaming_ledger_adjust(app::App& app, std::string_view viewer_key, std::int64_t delta);

// Credits 0..1000000 points to the viewer with that handle: "granted",
// "invalid", "needsSeen" (Kick viewer never seen), "notConnected",
// "notFound" or "error" (the Twitch look-up failed). A grant the ledger
// could not write is still "granted", with the balance it holds (0 without
// stats.db), and notifies nothing. `done` gets the outcome: at once, or
// when a Twitch look-up was needed, on the runtime once Twitch answered
// (no thread waits for it) and the grant is written.
void streaming_ledger_grant_by_handle(app::App& app, std::string_view platform, std::string_view handle,
                                      std::int64_t amount, std::function<void(betting::ViewerResolution)> done);

// Binds streaming_ledger_adjust and streaming_ledger_grant_by_handle.
void bind_ledger_grant_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::commands
