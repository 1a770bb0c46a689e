// A credential query: read the stored accounts from the settings store,
// decode them and open the two sealed tokens of the streamer account.
// Target: under 50 µs per query.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "bench_temp_dir.hpp"
#include "app/app.hpp"
#include "core/clock.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/key_file_sealer.hpp"
#include "streaming/clients/account_status.hpp"
#include "streaming/clients/account_store.hpp"
#include "streaming/engine/credentials.hpp"
#include "web/app_context.hpp"

namespace {

using namespace qivo;
using namespace qivo::streaming::engine;

// Measures a credential look-up against a real settings store in a temp folder. The data folder
// and the sealer are set first, then the application is made and one streamer account is written
// through update_streaming_store_key. The timed loop then asks twitch_streamer_credentials for
// that account again and again, so set-up and the write stay outside the timing.
void BM_TwitchStreamerCredentials(benchmark::State& st) {
    const qivo::bench::BenchTempDir temp(st, "accounts-bench");
    if (!temp) return;
    const char* dir = temp.c_str();
    ::setenv("XDG_DATA_HOME", dir, 1);
    // Set before the account is written; the key file lies in the temp folder and goes with it.
    platform::set_secret_sealer(std::make_shared<platform::KeyFileSealer>(std::filesystem::path(dir) / "seal.key"));
    {
        // The inner scope destroys the application and the shell before the sealer is cleared
        // below.
        ManualClock clock;
        platform::HeadlessShell shell;
        app::App app(shell, *web::generate_context(), clock);
        StoredTokens streamer;
        streamer.access_token = "abcdefghijklmnopqrstuvwxyz0123";
        streamer.refresh_token = "0123456789abcdefghijklmnopqrstuvwxyz0123456789abcd";
        streamer.expires_at = 1'700'000'000 + 4 * 3600;
        streamer.login = "caster";
        streamer.user_id = "123456789";
        streamer.scopes = {"channel:manage:broadcast", "user:read:chat", "channel:read:redemptions"};
        streamer.identity = "streamer";
        auto written = update_streaming_store_key(app, [&](StreamingStoreKey& k) {
            k.twitch_streamer = streamer;
            return true;
        });
        if (!written) {
            st.SkipWithError(written.error().c_str());
        } else {
            for (auto _ : st) benchmark::DoNotOptimize(twitch_streamer_credentials(app));
            st.SetItemsProcessed(st.iterations());
        }
        app.shutdown();
    }
    // The sealer would outlast this function, and a later benchmark would get one whose key file
    // is removed.
    platform::set_secret_sealer(nullptr);
}
BENCHMARK(BM_TwitchStreamerCredentials)->Unit(benchmark::kMicrosecond);

}  // namespace
