#pragma once
// Usage reports to the maker's usage-report service: the installation's id
// and its salted hash, the report itself and the moments it goes out (30 s
// after start and then every 6 hours, at once on a usage event or an
// account change, and on a lens-category refresh at most once a minute).
// The user's settings member "telemetryEnabled" switches reports off; the
// program then only fetches the remote configuration.
//
// Reports triggered by events run on a small bounded pool of this
// application, never on a thread per call: chat can trigger them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "app/usage_account.hpp"
#include "core/task_pool.hpp"

namespace qivo::app {

class App;
class Dispatcher;

struct UsageEvent {
    std::string name;
    std::uint32_t count = 1;
};

struct LensUsageEvent {
    std::string lens_id;
    std::string name;
    std::int64_t count = 0;
};

// (lens id, delta) of each lens event, for marking it reported.
using LensUsagePairs = std::vector<std::pair<std::string, std::int64_t>>;

// What a report reads from the features, filled by the program at start.
// An empty member leaves its part out: no accounts, no rating, no lens rows,
// and no database to keep the ids in.
struct UsageReportSources {
    // The connected streaming accounts; none when they cannot be read.
    std::function<std::optional<std::vector<TelemetryAccount>>(App&)> accounts;
    // The user's latest CS rating.
    std::function<std::optional<std::int64_t>(App&)> cs_rating;
    // Every lens with uses not yet reported, and the marking of reported ones.
    std::function<std::vector<LensUsageEvent>(App&)> pending_lens_usage;
    std::function<void(App&, const LensUsagePairs&)> mark_lens_usage_synced;
    // The statistics database's meta table.
    std::function<std::optional<std::string>(App&, std::string_view key)> read_meta;
    std::function<void(App&, std::string_view key, std::string_view value)> write_meta;
};

// The application's usage-report state.
class UsageReports {
public:
    UsageReports();
    ~UsageReports();

    // Last answer of usage_reports_enabled (true at start); the crash report
    // reads it.
    std::atomic<bool> enabled{true};
    // Unix seconds of the last lens-category tick.
    std::atomic<std::int64_t> last_tick{0};
    // Unix seconds of the last crash report.
    std::atomic<std::int64_t> last_crash{0};

    // Queues a report; queued work is dropped once the application closes.
    void post(std::function<void()> task);
    // Drops what is queued, cancels the requests in flight and waits for
    // their threads.
    void close();
    bool closing() const { return closing_.load(); }
    // Every request to the usage-report service stops on this: requested by
    // close(), so quitting never waits for a service that does not answer.
    std::stop_token stop_token() const { return stop_.get_token(); }

    // The own SteamID64 last remembered; whether `id` differs from it (and
    // is now kept).
    bool remember_steam_id(const std::string& id);

    // Set once at start, before the first report.
    void set_sources(UsageReportSources sources);
    UsageReportSources sources() const;

private:
    std::atomic<bool> closing_{false};
    std::stop_source stop_;
    std::mutex steam_mu_;
    std::optional<std::string> steam_id_;
    mutable std::mutex sources_mu_;
    UsageReportSources sources_;
    TaskPool pool_;
};

// The application's state (created on first use).
std::shared_ptr<UsageReports> usage_reports_state(App& app);
inline UsageReports& usage_reports(App& app) { return *usage_reports_state(app); }

inline constexpr std::string_view kInstallIdKey = "installId";
inline constexpr std::string_view kMetaInstallId = "telemetry_install_id";
inline constexpr std::string_view kMetaOwnSteamId = "own_steam_id";

// Reports a usage event: a report with {name, 1}. Returns at once.
void track_event(App& app, std::string_view name);
// Posts a report with the events (none for an account change). Returns at once.
void send_usage_report(App& app, std::vector<UsageEvent> events);
// The lens-category refresh: at most once a minute, a report of the lens
// deltas (or, with reports off, a configuration fetch). Runs on the
// caller's thread.
void telemetry_tick(App& app);
// Takes the installation id and starts the usage-report loop.
Status start_usage_reports(App& app);

// Builds, signs and posts one report; whether the service accepted it.
bool post_usage_report(App& app, const std::string& install_id, const std::vector<UsageEvent>& events,
                       const std::vector<LensUsageEvent>& lens_events);

// settings.telemetryEnabled (true unless it is the boolean false); kept as
// the cached flag.
bool usage_reports_enabled(App& app);

// The installation id from the settings (mirrored to stats.db), else from
// stats.db (restored to the settings), else a new random one kept in both.
// Fails only when the system's random source fails.
Result<std::string> get_or_create_install_id(App& app);
// A random version-4 UUID, lower-case 8-4-4-4-12.
Result<std::string> new_install_id();
// SHA-256 of "<salt>:<id>" as lower-case hexadecimal.
std::string compute_install_hash(std::string_view install_id);

// At most 100 lens rows with uses not yet reported.
std::pair<std::vector<LensUsageEvent>, LensUsagePairs> collect_lens_usage_deltas(App& app);
void mark_lens_usage_synced(App& app, const LensUsagePairs& pairs);

// Exactly 17 ASCII decimal digits.
bool is_steam_id64(std::string_view text);
// The user's SteamID64: the one in the settings, else the one the game
// last reported.
std::optional<std::string> resolve_own_steam_id(App& app);
// Keeps the user's own SteamID64 as the game reports it (the provider's
// steamid of every accepted post).
void remember_own_steam_id(App& app, std::optional<std::string> steam_id);

// stats.db's meta table; nothing / no effect when the database is not open.
std::optional<std::string> read_meta_value(App& app, std::string_view key);
void write_meta_value(App& app, std::string_view key, std::string_view value);

// Logical processors this process may run on; nothing when unknown.
std::optional<std::uint32_t> available_cpu_cores();

// The commands telemetry_set_enabled and telemetry_event.
void bind_telemetry_commands(Dispatcher& d);

}  // namespace qivo::app
