#include "app/crash_report.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/proxy_client.hpp"
#include "app/service_requests.hpp"
#include "app/telemetry.hpp"
#include "core/utf8_scan.hpp"
#include "core/clock.hpp"

namespace qivo::app {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kReportSpacing = 59;  // seconds that must have passed, exclusive
constexpr std::size_t kMessageChars = 1000;

// What the hook owns for the rest of the process. The clock is the
// application's; the hook stops reporting once the application has closed.
struct CrashReporter {
    std::string install_hash;
    std::string app_version;
    std::filesystem::path service_file;
    std::shared_ptr<UsageReports> reports;
    Clock* clock;

    void send(const PanicInfo& info) const {
        // Once the application has closed, its clock may be gone too.
        if (reports->closing()) return;
        std::int64_t now = unix_now_secs(*clock);
        if (!reports->enabled.load() || now - reports->last_crash.load() <= kReportSpacing) return;
        reports->last_crash.store(now);
        auto access = ServiceAccess::load(service_file);
        if (!access) return;
        std::string description = info.description();
        nlohmann::json report = {
            {"app_version", app_version},
            {"error", {{"kind", "panic"}, {"message", std::string(utf8_prefix(description, kMessageChars))}}},
            {"events", nlohmann::json::array()},
            {"install_hash", install_hash},
            {"sig", sign_request(*access, install_hash, now)},
            {"ts", now},
        };
        (void)proxied_post(access->api_base() + "/beacon")
            .header("content-type", "application/json")
            .body(report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            .timeout(3s)
            .stop_on(reports->stop_token())
            .send();
    }
};

}  // namespace

void install_panic_hook(App& app) {
    if (!usage_reports_enabled(app)) return;
    auto id = get_or_create_install_id(app);
    if (!id) return;
    auto reporter = std::make_shared<CrashReporter>();
    reporter->install_hash = compute_install_hash(*id);
    reporter->app_version = app.context().version;
    reporter->service_file = service_link(app).service_file();
    reporter->reports = usage_reports_state(app);
    reporter->clock = &app.clock();
    chain_panic_hook([reporter](const PanicInfo& info, const PanicHook& previous) {
        try {
            reporter->send(info);
        } catch (...) {
            // The report is best effort; the failure still goes on.
        }
        previous(info);
    });
}

}  // namespace qivo::app
