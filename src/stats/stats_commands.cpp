/*
 * Binds the front end's statistics commands to handlers that turn named arguments into typed calls
 * and their outcome into a reply. A handler that needs shared state, such as StatsDb,
 * MatchRecorder or InventoryState, looks it up first and returns the lookup's error before it
 * reads an argument. No handler takes the StatsDb lock: the functions in trends.cpp take it
 * themselves, and a lock held here would leave them waiting for their own thread.
 */
#include "stats/stats_commands.hpp"

#include "app/dispatcher.hpp"
#include "stats/bans.hpp"
#include "stats/encounters.hpp"
#include "stats/finalize.hpp"
#include "stats/held_matches.hpp"
#include "stats/history.hpp"
#include "stats/inventory.hpp"
#include "stats/lifetime.hpp"
#include "stats/match_figures.hpp"
#include "stats/match_lifecycle.hpp"
#include "stats/match_recorder.hpp"
#include "stats/session_summary.hpp"
#include "stats/stats_db.hpp"
#include "stats/trends.hpp"
#include "core/clock.hpp"
#include "platform/secret_sealer.hpp"

namespace qivo::stats {

using app::CallContext;
using app::Reply;

void bind_stats_commands(app::Dispatcher& d) {
    d.bind("stats_get_history", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        auto page = stats_get_history(**db, c.arg<std::int64_t>("limit"), c.arg<std::int64_t>("offset"),
                                      c.opt<std::string>("mapFilter"));
        // The history also says what waits to join it.
        if (auto held = c.app().states().get<HeldMatches>(); held && page) page->waiting = held->view().matches;
        // HeldMatches is looked up through the app's states and its absence is no error: the page
        // then goes out with waiting as stats_get_history left it. A failed page skips that step
        // too and becomes the error reply.
        return app::to_reply(page);
    });

    d.bind("stats_get_session", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        auto recorder = c.state<MatchRecorder>();
        if (!recorder) return fail(recorder.error());
        return app::to_reply(stats_get_session(**db, **recorder, c.opt<std::int64_t>("maxIdleMs"), c.app().clock()));
    });

    d.bind("stats_get_tilt", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        return app::to_reply(stats_get_tilt(**db, c.arg<std::int64_t>("streak"), c.arg<bool>("enabled"),
                                            c.arg<std::int64_t>("window")));
    });

    d.bind("stats_get_trends", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        // The limit is passed on unchecked: 0 gives an empty list, since SQLite returns no row for
        // LIMIT 0.
        return app::to_reply(stats_get_trends(**db, c.arg<std::int64_t>("limit"), c.arg<bool>("sessionOnly")));
    });

    d.bind("stats_get_map_stats", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        return app::to_reply(stats_get_map_stats(**db, c.arg<bool>("sessionOnly")));
    });

    d.bind("stats_get_alltime", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        // An empty matches table is a success here: to_reply gets an empty optional, not an error.
        return app::to_reply(stats_get_alltime(**db));
    });

    d.bind("stats_begin_match", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        auto recorder = c.state<MatchRecorder>();
        if (!recorder) return fail(recorder.error());
        auto map = c.arg<std::string>("map");
        auto mode = c.arg<std::string>("mode");
        // Both names are checked before stats_begin_match runs, so a refused one starts nothing.
        // The map is checked first: when both are bad, the caller hears of the map only.
        if (auto st = check_name("map", map, kMaxMapNameBytes); !st) return fail(st.error());
        if (auto st = check_name("mode", mode, kMaxModeBytes); !st) return fail(st.error());
        return app::to_reply(stats_begin_match(c.app(), **db, **recorder, std::move(map), std::move(mode),
                                               c.arg<std::int64_t>("sessionGapMs"), c.app().clock()));
    });

    d.bind("stats_record_round", [](CallContext& c) -> Reply {
        // This handler and stats_abandon_match ask for the recorder only, so a missing StatsDb
        // state does not stop them here.
        auto recorder = c.state<MatchRecorder>();
        if (!recorder) return fail(recorder.error());
        const auto dmg = c.arg<std::int64_t>("roundDmg");
        const auto hs = c.arg<std::int64_t>("roundHs");
        // The check comes before the recorder is touched, so a refused round adds nothing to the
        // match. The locals make sure that the figures checked are the figures recorded.
        if (auto st = check_round_figures(dmg, hs); !st) return fail(st.error());
        stats_record_round(**recorder, c.arg<bool>("won"), dmg, hs);
        return app::Answer::null();
    });

    d.bind("stats_abandon_match", [](CallContext& c) -> Reply {
        auto recorder = c.state<MatchRecorder>();
        if (!recorder) return fail(recorder.error());
        stats_abandon_match(c.app(), **recorder);
        return app::Answer::null();
    });

    d.bind("stats_new_session", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        return app::to_reply(stats_new_session(**db, c.app().clock()));
    });

    d.bind("stats_clear_history", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        return app::to_reply(stats_clear_history(**db));
    });

    d.bind("stats_finalize_match", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        auto recorder = c.state<MatchRecorder>();
        if (!recorder) return fail(recorder.error());
        // Filled by field name because many of the figures share one integer type: two of them
        // swapped in a positional call would compile without a word.
        FinalizeArgs args;
        args.map = c.arg<std::string>("map");
        args.mode = c.arg<std::string>("mode");
        args.kills = c.arg<std::int64_t>("kills");
        args.deaths = c.arg<std::int64_t>("deaths");
        args.assists = c.arg<std::int64_t>("assists");
        args.mvps = c.arg<std::int64_t>("mvps");
        args.score = c.arg<std::int64_t>("score");
        // The two scores are read with opt, so a call without a scoreline is accepted. Each is
        // read on its own, so one can be present without the other.
        args.score_self = c.opt<std::int64_t>("scoreSelf");
        args.score_enemy = c.opt<std::int64_t>("scoreEnemy");
        args.result = c.arg<std::string>("result");
        args.tilt_streak = c.arg<std::int64_t>("tiltStreak");
        args.tilt_enabled = c.arg<bool>("tiltEnabled");
        args.tilt_window = c.arg<std::int64_t>("tiltWindow");
        return app::to_reply(
            stats_finalize_match(c.app(), **db, **recorder, args, c.app().clock()));
    });

    d.bind("encounters_for_player", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        // The id travels as text because a SteamID64 is about 7.6e16, above 2^53 (about 9.0e15),
        // where a number held as a double loses its last digits.
        return app::to_reply(encounters_for_player(**db, c.arg<std::string>("steamId64")));
    });

    d.bind("encounters_scorelines", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        return app::to_reply(encounters_scorelines(**db, c.arg<std::string>("steamId64")));
    });

    d.bind("encounters_justice", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        return app::to_reply(encounters_justice(**db));
    });

    d.bind("encounters_dismiss", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        return app::to_reply(encounters_dismiss(**db, c.arg<std::string>("steamId64")));
    });

    d.bind("steam_get_lifetime", [](CallContext& c) -> Reply {
        // The front end holds the key as it is kept, sealed; a plain key is taken as it is.
        const std::string key = platform::secret_sealer()->unseal(c.arg<std::string>("apiKey"), "steam.apiKey");
        // The unsealed key lives in a local of this call and is handed to steam_get_lifetime only.
        // No database state is looked up, so the command does not depend on stats.db here.
        return app::to_reply(steam_get_lifetime(key, c.arg<std::string>("steamid")));
    });

    // Asynchronous: the dispatcher runs it on the blocking pool, so its
    // requests run right here.
    d.bind("inventory_value", [](CallContext& c) -> Reply {
        auto state = c.state<InventoryState>();
        if (!state) return fail(state.error());
        return app::Answer::value(inventory_value(**state, c.app().clock(), c.arg<std::string>("steamId64")));
    });

    // Bound from here, so whoever calls bind_stats_commands gets the Premier commands on the same
    // dispatcher and need not bind them separately.
    bind_premier_commands(d);
}

}  // namespace qivo::stats
