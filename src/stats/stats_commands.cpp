#include "stats/stats_commands.hpp"

#include "app/dispatcher.hpp"
#include "stats/history.hpp"
#include "stats/match_recorder.hpp"
#include "stats/session_summary.hpp"
#include "stats/stats_db.hpp"
#include "stats/trends.hpp"
#include "stats/unix_time.hpp"

namespace qivo::stats {

using app::CallContext;
using app::Reply;

void bind_stats_commands(app::Dispatcher& d) {
    d.bind("stats_get_history", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        return app::to_reply(stats_get_history(**db, c.arg<std::int64_t>("limit"), c.arg<std::int64_t>("offset"),
                                               c.opt<std::string>("mapFilter")));
    });

    d.bind("stats_get_session", [](CallContext& c) -> Reply {
        auto db = c.state<StatsDb>();
        if (!db) return fail(db.error());
        auto recorder = c.state<MatchRecorder>();
        if (!recorder) return fail(recorder.error());
        return app::to_reply(stats_get_session(**db, **recorder, c.opt<std::int64_t>("maxIdleMs"),
                                               unix_now_secs(c.app().clock())));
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
        return app::to_reply(stats_get_alltime(**db));
    });
}

}  // namespace qivo::stats
