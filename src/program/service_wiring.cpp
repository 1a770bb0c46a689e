/*
 * Supplies the application's services with data from the features through callbacks. The usage
 * report reads accounts, rating, lens use and stored values through them, and writes back what it
 * has synced; the connection test asks for relay addresses; a rotated token sends the lens
 * settings out again. The callbacks fetch the database or hub from the application at each call,
 * so they can be installed before either exists, and they do nothing or return an empty value
 * until then.
 */
#include "program/service_wiring.hpp"

#include <memory>

#include "app/app.hpp"
#include "app/network_commands.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/sqlite.hpp"
#include "lens/lens_hub.hpp"
#include "lens/lens_usage.hpp"
#include "stats/match_recorder.hpp"
#include "stats/meta.hpp"
#include "stats/stats_db.hpp"
#include "streaming/alerts/telegram_relay.hpp"
#include "streaming/clients/kick_proxy.hpp"
#include "streaming/engine/effective_config.hpp"
#include "streaming/engine/telemetry_accounts.hpp"

namespace qivo::program {

using app::App;

namespace {

app::UsageReportSources usage_report_sources() {
    app::UsageReportSources s;
    s.accounts = [](App& app) { return streaming::engine::telemetry_accounts(app); };
    s.cs_rating = [](App& app) { return stats::stats_latest_cs_rating(app); };
    s.pending_lens_usage = [](App& app) {
        std::vector<app::LensUsageEvent> out;
        auto db = app.states().get<stats::StatsDb>();
        if (!db) return out;
        std::vector<lens::LensUsageDelta> rows;
        {
            // The connection lock lasts only for this block. The rows are converted after it is
            // released, so other users of the database do not wait for that.
            auto conn = db->lock();
            rows = lens::pending_lens_usage_deltas(*conn);
        }
        out.reserve(rows.size());
        for (auto& row : rows) out.push_back({std::move(row.lens_id), std::move(row.name), row.delta});
        return out;
    };
    s.mark_lens_usage_synced = [](App& app, const app::LensUsagePairs& pairs) {
        auto db = app.states().get<stats::StatsDb>();
        if (!db) return;
        auto conn = db->lock();
        for (const auto& [lens_id, delta] : pairs) {
            // Adds the reported amount instead of marking the whole row, so uses counted after the
            // report was gathered are not marked along with it: synced 5 with a delta of 3 becomes
            // 8. An id without a row changes nothing, and a pair whose statement cannot be
            // prepared or bound is skipped while the others go on.
            auto stmt = conn->prepare_cached("UPDATE lens_usage SET synced = synced + ?2 WHERE lens_id = ?1");
            if (!stmt) continue;
            if ((*stmt)->bind_all(lens_id, delta)) (void)(*stmt)->run();
        }
    };
    s.read_meta = [](App& app, std::string_view key) -> std::optional<std::string> {
        auto db = app.states().get<stats::StatsDb>();
        if (!db) return std::nullopt;
        auto conn = db->lock();
        return stats::meta_get(conn.conn(), key);
    };
    s.write_meta = [](App& app, std::string_view key, std::string_view value) {
        auto db = app.states().get<stats::StatsDb>();
        if (!db) return;
        auto conn = db->lock();
        (void)stats::meta_put(conn.conn(), key, value);
    };
    return s;
}

// The addresses are read when a probe is requested, not when the sources are set. Only the first
// base of each relay is used, with a slash added: from bases a and b the probe goes to a/. An
// empty list yields no probe.
std::vector<app::RelayProbeSource> relay_probe_sources() {
    return {
        []() -> std::optional<app::Probe> {
            auto kick = streaming::chat::kick_proxy_bases();
            if (kick.empty()) return std::nullopt;
            return app::Probe{"kick_relay", "Kick login relay", kick.front() + "/"};
        },
        []() -> std::optional<app::Probe> {
            auto tg = streaming::alerts::telegram_relay_base_urls();
            if (tg.empty()) return std::nullopt;
            return app::Probe{"telegram_relay", "Telegram relay", tg.front() + "/"};
        },
    };
}

// The lens pages get the configuration again with the new token.
void repush_lens_config(App& app) {
    // Without a hub there are no pages to tell, so the effective configuration is not even
    // computed.
    if (auto hub = app.states().get<lens::LensHub>()) {
        auto config = streaming::engine::engine_effective_config(app);
        auto consent = lens::lens_consent(*hub);
        lens::push_lens_config(*hub, config.lenses, consent);
    }
}

}  // namespace

// Needs no application because neither relay source takes one, so it can also be called on its
// own.
void install_relay_probe_sources() { app::set_relay_probe_sources(relay_probe_sources()); }

void install_service_sources(App& app) {
    app::usage_reports(app).set_sources(usage_report_sources());
    install_relay_probe_sources();
    auto listeners = std::make_shared<app::RemoteConfigListeners>();
    listeners->camera_kit_token_rotated.push_back(repush_lens_config);
    app.states().put(std::move(listeners));
}

}  // namespace qivo::program
