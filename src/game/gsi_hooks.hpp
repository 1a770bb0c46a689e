#pragma once
// What the rest of the program does when the game link hears something: the
// hook lists a game post runs where it finds each happening, the overlay
// pages' share of the game's events, and the values other rooms add to an
// event's context. The program fills them once at set-up and registers
// them; from then on they are only read, without a lock. Without them the
// game link still merges, stores and emits its own events.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/function_ref.hpp"
#include "core/json_flat.hpp"
#include "core/json_record.hpp"

namespace qivo::app {
class App;
}

namespace qivo::game {

struct EventContext;
struct GsiSnapshot;

// One accepted post as its listeners read it: the snapshots of the stored
// state before and after the merge, the blocks of the merged state that
// hooks read (gsi_hook_view), and the post itself as the game sent it. The
// merged state keeps what earlier posts named and this one does not (a
// round's winner long after that round ended): what belongs to this post
// alone is read from `body`.
struct GsiPost {
    const GsiSnapshot& before;
    const GsiSnapshot& after;
    const nlohmann::json& merged;
    const FlatJson& body;
};

// The winning side that the post itself names (round.win_team), never one
// kept in the state from an earlier round.
std::optional<std::string> post_round_winner(const FlatJson& body);

// The end of a round whose winner is known, from the player's side.
struct RoundEnd {
    bool won = false;
    std::int64_t own_score = 0;
    std::int64_t enemy_score = 0;
};

template <class... Args>
using HookList = std::vector<std::function<void(app::App&, Args...)>>;

// Run in the order they were added, where the post finds the happening.
struct GsiPostHooks {
    // The token matched; before anything else of the post.
    HookList<> accepted;
    // The spectated player is a teammate (steam id, name); before gsi:teammate.
    HookList<const std::string&, const std::optional<std::string>&> teammate;
    // After the merge and gsi:state.
    HookList<const GsiPost&> after_merge;
    // The round phase became "freezetime", after gsi:round.
    HookList<const GsiPost&> round_start;
    // The round phase became "live", after gsi:round.
    HookList<const GsiPost&> round_live;
    // The round phase became "over" with the player's team and the winner
    // known, after gsi:round.
    HookList<const RoundEnd&, const GsiPost&> round_end;
    // The match turned live during freeze time.
    HookList<const GsiPost&> match_start;
    // The bomb's state changed, after gsi:bomb.
    HookList<const GsiPost&> bomb;
    // The player died in a live round, after gsi:death.
    HookList<const GsiPost&> death;
    // The player's MVP count rose, after gsi:mvp.
    HookList<const GsiPost&> mvp;
    // The round's kill count rose, after gsi:kill.
    HookList<const GsiPost&> kill;
    // Every post whose round phase is "over", last.
    HookList<const GsiPost&> round_over;
};

// The overlay pages' share of the game's events (one listener).
struct GsiOverlayHook {
    // True when an overlay page would get a message now.
    std::function<bool(app::App&)> listening;
    // Emits `event` to the program's pages with `payload_json` (a dumped
    // JSON value) and hands the same payload to the overlay pages as
    // message `type`.
    std::function<void(app::App&, std::string_view event, std::string_view type, std::string payload_json)> emit_text;
    // Hands the overlay pages message `type`, its payload written by `build`
    // only when a page listens.
    std::function<void(app::App&, std::string_view type, FunctionRef<void(nlohmann::json&)> build)> send_built;
};

struct GameHooks {
    GsiPostHooks post;
    GsiOverlayHook overlay;
    // What other rooms add to every event context built from a game state
    // (the roster's enemy averages), in order.
    HookList<EventContext&> event_context;
    // A round reached a multi-kill level: the trigger ("triple_kill",
    // "quad_kill" or "ace") and its context; after the highlight is logged.
    HookList<std::string_view, const EventContext&> multi_kill;
};

// The registered hooks, or an empty set when none are registered. Never null.
std::shared_ptr<const GameHooks> game_hooks(app::App& app);

template <class... Args, class... Given>
void run_hooks(const HookList<Args...>& hooks, app::App& app, Given&&... args) {
    for (const auto& hook : hooks) hook(app, args...);
}

// Emits a front-end event (its outcome ignored).
void emit_game_event(app::App& app, std::string_view event, std::string payload_json);

// True when an overlay page would get a message now.
bool overlay_listening(app::App& app, const GameHooks& hooks);

// Emits `event` with `payload_json` (a dumped JSON value) and hands the same
// payload to the overlay pages as message `type`.
void announce_text(app::App& app, const GameHooks& hooks, std::string_view event, std::string_view type,
                   std::string payload_json);

// Emits `event` with the record `payload` as its writer puts it, then hands
// it to the overlay pages as message `type` (converted to a JSON value, and
// only when a page listens).
template <class Payload>
void announce(app::App& app, const GameHooks& hooks, std::string_view event, std::string_view type,
              const Payload& payload) {
    emit_game_event(app, event, write_json_text(payload));
    if (hooks.overlay.send_built)
        hooks.overlay.send_built(app, type, [&](nlohmann::json& out) { write_json_value(payload, out); });
}

}  // namespace qivo::game
