#pragma once
// The ledger as the front end and the other subsystems see it: the four
// front-end commands that list, read, ban and set viewers, the three locked
// look-ups of other subsystems' commands and the streamer hub, and the
// records they answer with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/betting/ledger.hpp"

namespace qivo::app {
class App;
}

namespace qivo::streaming::betting {

inline constexpr std::size_t kLedgerListLimit = 2000;
inline constexpr std::int64_t kLedgerHistoryRows = 50;

// One viewer of the ledger.
struct LedgerRow {
    std::string viewer_key;
    std::string platform;
    std::string display;
    std::int64_t balance = 0;
    bool banned = false;
    std::int64_t updated = 0;

    bool operator==(const LedgerRow&) const = default;
};
constexpr auto json_record(const LedgerRow*) {
    using R = LedgerRow;
    return qivo::record("LedgerRow", qivo::field("viewerKey", &R::viewer_key), qivo::field("platform", &R::platform),
                        qivo::field("display", &R::display), qivo::field("balance", &R::balance),
                        qivo::field("banned", &R::banned), qivo::field("updated", &R::updated));
}

// The outcome of a grant by handle: "granted" with every key, any other
// status ("invalid", "notFound", "needsSeen", "notConnected", "error") alone.
struct ViewerResolution {
    std::string status;
    std::optional<std::string> viewer_key;
    std::optional<std::string> display;
    std::optional<std::string> platform;
    std::optional<std::int64_t> balance;
    std::optional<std::string> resolved_by;  // "existing" or "twitchApi"

    bool operator==(const ViewerResolution&) const = default;
};
constexpr auto json_record(const ViewerResolution*) {
    using R = ViewerResolution;
    return qivo::record("ViewerResolution", qivo::field("status", &R::status),
                        qivo::omitted_if_none("viewerKey", &R::viewer_key),
                        qivo::omitted_if_none("display", &R::display),
                        qivo::omitted_if_none("platform", &R::platform),
                        qivo::omitted_if_none("balance", &R::balance),
                        qivo::omitted_if_none("resolvedBy", &R::resolved_by));
}

// One row of a leaderboard list: points earned or spent in its window.
struct LeaderboardRow {
    std::string viewer_key;
    std::string platform;
    std::string display;
    std::int64_t amount = 0;

    bool operator==(const LeaderboardRow&) const = default;
};
constexpr auto json_record(const LeaderboardRow*) {
    using R = LeaderboardRow;
    return qivo::record("LeaderboardRow", qivo::field("viewerKey", &R::viewer_key),
                        qivo::field("platform", &R::platform), qivo::field("display", &R::display),
                        qivo::field("amount", &R::amount));
}

// One movement of the journal with the viewer it moved: what the Activity
// view lists, read back from stats.db after a restart too.
struct JournalRow {
    std::string viewer_key;
    std::string platform;
    std::string display;
    std::int64_t delta = 0;
    std::string reason;
    std::int64_t ts = 0;

    bool operator==(const JournalRow&) const = default;
};
constexpr auto json_record(const JournalRow*) {
    using R = JournalRow;
    return qivo::record("JournalRow", qivo::field("viewerKey", &R::viewer_key), qivo::field("platform", &R::platform),
                        qivo::field("display", &R::display), qivo::field("delta", &R::delta),
                        qivo::field("reason", &R::reason), qivo::field("ts", &R::ts));
}
inline constexpr std::int64_t kJournalRows = 100;

// Front-end commands.

// The newest movements of every viewer (bets, payouts, refunds, grants,
// prizes, priced commands), newest first, at most kJournalRows; empty when
// stats.db is not open.
std::vector<JournalRow> streaming_ledger_journal(app::App& app);

// The viewers changed last first (then the larger balance), at most 2000;
// empty when stats.db is not open.
std::vector<LedgerRow> streaming_ledger_list(app::App& app);
// Bans (or lifts the ban of) the key exactly as given; a ban that exists
// keeps its first time. True when written; the front end's answer is null
// in every case.
bool streaming_ledger_ban(app::App& app, std::string_view viewer_key, bool banned);
// Sets the balance (a negative one to 0) and journals the difference as
// "admin-set"; answers the value asked for also when a failing statement
// changed nothing, and 0 without stats.db.
std::int64_t streaming_ledger_set(app::App& app, std::string_view viewer_key, std::int64_t balance);

// Look-ups for other subsystems.

// Up to `limit` movements, newest first; empty without stats.db.
std::vector<LedgerEntry> ledger_history(app::App& app, std::string_view viewer_key, std::int64_t limit);
// (platform, display name) of a viewer with a balance row.
std::optional<std::pair<std::string, std::string>> ledger_viewer_identity(app::App& app,
                                                                        std::string_view viewer_key);
// A viewer of `platform` by a name that normalize_handle gave.
std::optional<ViewerMatch> ledger_find_by_display(app::App& app, std::string_view platform, std::string_view name);

}  // namespace qivo::streaming::betting
