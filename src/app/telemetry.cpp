#include "app/telemetry.hpp"

#include <sched.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/net_proxy.hpp"
#include "app/proxy_client.hpp"
#include "app/service_requests.hpp"
#include "app/store_keys.hpp"
#include "core/digest.hpp"
#include "core/token.hpp"
#include "platform/os_version.hpp"
#include "platform/registry.hpp"
#include "platform/settings_store.hpp"
#include "platform/system_registry.hpp"
#include "core/clock.hpp"

namespace qivo::app {

namespace {

using namespace std::chrono_literals;
using ordered_json = nlohmann::ordered_json;

// Salts the installation id before it leaves the machine.
constexpr std::string_view kInstallSalt = "3d5e863ab3e70cf8721c492c814c637f9d5bad0b5a1571b8a3b374264b341396";

constexpr std::size_t kMaxLensRows = 100;
constexpr auto kFirstReportDelay = 30s;
constexpr auto kReportInterval = 6h;
constexpr std::int64_t kTickSpacing = 60;

// A few threads and a short queue: reports beyond it drop the oldest.
constexpr std::size_t kReportThreads = 2;
constexpr std::size_t kReportQueue = 64;

void store_install_id(App& app, const std::string& id) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return;
    (*store)->set(kInstallIdKey, id);
    (void)(*store)->save();
}

std::string describe_this_os(App& app) {
    auto registry = app.states().get<platform::Registry>();
    std::shared_ptr<const platform::Registry> fallback;
    if (!registry) fallback = platform::system_registry();
    return platform::describe_os_version(registry ? *registry : *fallback);
}

// Every member but the time and its signature, which each attempt sets.
ordered_json report_body(App& app, const std::string& install_hash, const std::vector<UsageEvent>& events,
                         const std::vector<LensUsageEvent>& lens_events) {
    const auto sources = usage_reports(app).sources();
    const auto accounts = sources.accounts ? sources.accounts(app) : std::nullopt;
    ordered_json body = ordered_json::object();
    body["install_hash"] = install_hash;
    body["app_version"] = app.context().version;
    body["os_version"] = describe_this_os(app);
    if (auto count = app.shell().monitors().size(); count > 0) body["monitor_count"] = static_cast<std::uint32_t>(count);
    if (auto cores = available_cpu_cores()) body["cpu_cores"] = *cores;
    ordered_json list = ordered_json::array();
    for (const auto& e : events) list.push_back(ordered_json{{"name", e.name}, {"count", e.count}});
    body["events"] = std::move(list);
    if (!lens_events.empty()) {
        ordered_json lens = ordered_json::array();
        for (const auto& e : lens_events)
            lens.push_back(ordered_json{{"lens_id", e.lens_id}, {"name", e.name}, {"count", e.count}});
        body["lens_events"] = std::move(lens);
    }
    if (accounts) {
        ordered_json list_accounts = ordered_json::array();
        for (const auto& a : *accounts)
            list_accounts.push_back(ordered_json{{"platform", a.platform},
                                                 {"identity", a.identity},
                                                 {"login", a.login},
                                                 {"is_affiliate", a.is_affiliate},
                                                 {"state", a.expired ? "expired" : "connected"}});
        body["accounts"] = std::move(list_accounts);
    }
    if (auto rating = sources.cs_rating ? sources.cs_rating(app) : std::nullopt) body["cs_rating"] = *rating;
    if (auto steam = resolve_own_steam_id(app)) body["steam_id"] = *steam;
    body["proxy_mode"] = proxy_mode_label();
    body["ts"] = 0;
    body["sig"] = "";
    return body;
}

// One report of the lens deltas (with `events`), marking the deltas once it
// was accepted.
void report_with_lens_deltas(App& app, const std::string& install_id, const std::vector<UsageEvent>& events) {
    auto [lens_events, pairs] = collect_lens_usage_deltas(app);
    if (post_usage_report(app, install_id, events, lens_events)) mark_lens_usage_synced(app, pairs);
}

void usage_report_loop(App& app, std::optional<std::string> install_id, std::stop_token stop) {
    if (!app.clock().sleep_for(kFirstReportDelay, stop)) return;
    bool first = true;
    while (true) {
        if (!usage_reports_enabled(app)) {
            fetch_remote_config(app);
        } else {
            if (!install_id) {
                if (auto id = get_or_create_install_id(app)) install_id = std::move(*id);
            }
            if (install_id) {
                std::vector<UsageEvent> events;
                if (first) events.push_back({"session_start", 1});
                report_with_lens_deltas(app, *install_id, events);
            }
        }
        first = false;
        if (!app.clock().sleep_for(kReportInterval, stop)) return;
    }
}

}  // namespace

UsageReports::UsageReports() : pool_("usage-reports", kReportThreads, kReportQueue) {}

UsageReports::~UsageReports() { close(); }

void UsageReports::post(std::function<void()> task) {
    if (closing_.load()) return;
    pool_.post([this, task = std::move(task)] {
        if (!closing_.load()) task();
    });
}

void UsageReports::close() {
    closing_.store(true);
    stop_.request_stop();
    pool_.shutdown();
}

void UsageReports::set_sources(UsageReportSources sources) {
    std::lock_guard lock(sources_mu_);
    sources_ = std::move(sources);
}

UsageReportSources UsageReports::sources() const {
    std::lock_guard lock(sources_mu_);
    return sources_;
}

bool UsageReports::remember_steam_id(const std::string& id) {
    std::lock_guard lock(steam_mu_);
    if (steam_id_ == id) return false;
    steam_id_ = id;
    return true;
}

std::shared_ptr<UsageReports> usage_reports_state(App& app) {
    return app.states().get_or_put<UsageReports>([] { return std::make_shared<UsageReports>(); });
}

namespace {

// Queues a report of the events; `check_setting` reads the settings switch
// on the report's thread first (a caller that just read it passes false).
void queue_events_report(App& app, std::vector<UsageEvent> events, bool check_setting) {
    usage_reports(app).post([&app, check_setting, events = std::move(events)] {
        if (check_setting && !usage_reports_enabled(app)) return;
        if (auto id = get_or_create_install_id(app)) post_usage_report(app, *id, events, {});
    });
}

}  // namespace

void send_usage_report(App& app, std::vector<UsageEvent> events) { queue_events_report(app, std::move(events), true); }

void track_event(App& app, std::string_view name) { send_usage_report(app, {{std::string(name), 1}}); }

void telemetry_tick(App& app) {
    auto& reports = usage_reports(app);
    std::int64_t last = reports.last_tick.load();
    std::int64_t now = unix_now_secs(app.clock());
    if (now - last < kTickSpacing) return;
    if (!reports.last_tick.compare_exchange_strong(last, now)) return;
    if (usage_reports_enabled(app)) {
        auto id = get_or_create_install_id(app);
        if (id) report_with_lens_deltas(app, *id, {});
    } else {
        fetch_remote_config(app);
    }
}

Status start_usage_reports(App& app) {
    auto id = get_or_create_install_id(app);
    std::optional<std::string> install_id = id ? std::optional<std::string>(std::move(*id)) : std::nullopt;
    return app.workers().spawn("usage-reports", [&app, install_id](std::stop_token stop) {
        usage_report_loop(app, install_id, std::move(stop));
    });
}

bool post_usage_report(App& app, const std::string& install_id, const std::vector<UsageEvent>& events,
                       const std::vector<LensUsageEvent>& lens_events) {
    auto access = open_service(app);
    if (!access) return false;
    const std::string install_hash = compute_install_hash(install_id);
    ordered_json body = report_body(app, install_hash, events, lens_events);
    std::int64_t ts = unix_now_secs(app.clock());
    const std::string url = access->api_base() + "/beacon";
    for (bool second : {false, true}) {
        body["ts"] = ts;
        body["sig"] = sign_request(*access, install_hash, ts);
        // Texts read from the system may hold invalid UTF-8; it goes out replaced.
        auto text = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        auto result = proxied_post(url)
                          .header("content-type", "application/json")
                          .body(std::move(text))
                          .timeout(10s)
                          .stop_on(usage_reports(app).stop_token())
                          .send();
        auto outcome = handle_service_reply(result, app, access->api_base(), second);
        if (outcome.kind != ReplyOutcome::Kind::Retry) return outcome.accepted;
        ts = outcome.service_now;
    }
    return false;
}

bool usage_reports_enabled(App& app) {
    bool enabled = true;
    if (auto store = platform::open_settings_store(app.shell())) {
        auto settings = (*store)->get("settings");
        if (settings && settings->is_object()) {
            auto member = settings->find("telemetryEnabled");
            if (member != settings->end() && member->is_boolean()) enabled = member->get<bool>();
        }
    }
    usage_reports(app).enabled.store(enabled);
    return enabled;
}

Result<std::string> new_install_id() {
    auto bytes = random_bytes(16);
    if (!bytes) return fail(bytes.error());
    auto& b = *bytes;
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);  // RFC variant
    std::string hex = hex_encode(b);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

Result<std::string> get_or_create_install_id(App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (store) {
        auto stored = (*store)->get(kInstallIdKey);
        if (stored && stored->is_string()) {
            std::string id = stored->get<std::string>();
            if (read_meta_value(app, kMetaInstallId) != id) write_meta_value(app, kMetaInstallId, id);
            return id;
        }
    }
    if (auto kept = read_meta_value(app, kMetaInstallId)) {
        store_install_id(app, *kept);
        return *kept;
    }
    auto id = new_install_id();
    if (!id) return id;
    store_install_id(app, *id);
    write_meta_value(app, kMetaInstallId, *id);
    return id;
}

std::string compute_install_hash(std::string_view install_id) {
    std::string text(kInstallSalt);
    text += ':';
    text += install_id;
    return sha256_hex(text);
}

std::pair<std::vector<LensUsageEvent>, LensUsagePairs> collect_lens_usage_deltas(App& app) {
    std::pair<std::vector<LensUsageEvent>, LensUsagePairs> out;
    const auto sources = usage_reports(app).sources();
    if (!sources.pending_lens_usage) return out;
    out.first = sources.pending_lens_usage(app);
    if (out.first.size() > kMaxLensRows) out.first.resize(kMaxLensRows);
    for (const auto& row : out.first) out.second.emplace_back(row.lens_id, row.count);
    return out;
}

void mark_lens_usage_synced(App& app, const LensUsagePairs& pairs) {
    if (pairs.empty()) return;
    const auto sources = usage_reports(app).sources();
    if (sources.mark_lens_usage_synced) sources.mark_lens_usage_synced(app, pairs);
}

bool is_steam_id64(std::string_view text) {
    if (text.size() != 17) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::string> resolve_own_steam_id(App& app) {
    if (auto keys = load_store_keys(app); keys && is_steam_id64(keys->steam_id)) return keys->steam_id;
    if (auto kept = read_meta_value(app, kMetaOwnSteamId); kept && is_steam_id64(*kept)) return kept;
    return std::nullopt;
}

void remember_own_steam_id(App& app, std::optional<std::string> steam_id) {
    if (!steam_id || !is_steam_id64(*steam_id)) return;
    if (!usage_reports(app).remember_steam_id(*steam_id)) return;
    write_meta_value(app, kMetaOwnSteamId, *steam_id);
}

std::optional<std::string> read_meta_value(App& app, std::string_view key) {
    const auto sources = usage_reports(app).sources();
    return sources.read_meta ? sources.read_meta(app, key) : std::nullopt;
}

void write_meta_value(App& app, std::string_view key, std::string_view value) {
    const auto sources = usage_reports(app).sources();
    if (sources.write_meta) sources.write_meta(app, key, value);
}

std::optional<std::uint32_t> available_cpu_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::uint32_t>(n);
    }
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) return std::nullopt;
    return n;
}

void bind_telemetry_commands(Dispatcher& d) {
    d.bind("telemetry_set_enabled", [](CallContext& c) -> Reply {
        usage_reports(c.app()).enabled.store(c.arg<bool>("enabled"));
        return Answer::null();
    });
    d.bind("telemetry_event", [](CallContext& c) -> Reply {
        App& app = c.app();
        if (!usage_reports_enabled(app)) return Answer::null();
        std::uint32_t count = c.opt<std::uint32_t>("count").value_or(0);
        queue_events_report(app, {{c.arg<std::string>("event"), count == 0 ? 1u : count}}, false);
        return Answer::null();
    });
}

}  // namespace qivo::app
