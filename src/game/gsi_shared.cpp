/*
 * Sets up the state the game link's threads share and hands out snapshots of it. Each reader
 * copies a value under that value's own mutex and works on the copy after letting go.
 */
#include "game/gsi_shared.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "game/http_server.hpp"

namespace qivo::game {

GsiShared::GsiShared(std::string token, std::uint16_t port, bool lan_mode, std::uint16_t preferred)
    : token(std::move(token)),
      preferred_port(preferred),
      state(std::make_unique<nlohmann::json>(nlohmann::json::object())),
      port(port),
      lan_mode(lan_mode) {}

// Defined here because destroying the unique_ptr needs the complete JSON type, which the header
// only forward-declares.
GsiShared::~GsiShared() = default;

Result<int> bind_gsi_listener(std::uint16_t port, bool lan_mode) {
    const char* host = listen_host(lan_mode);
    // Any failure, not just a taken port, leads to the retry on port 0, so a caller must ask the
    // socket which port it got.
    if (auto fd = bind_listener(host, port)) return fd;
    return bind_listener(host, 0);
}

std::shared_ptr<GsiShared> gsi_shared_state(app::App& app) { return app.states().get<GsiShared>(); }

GsiStatus gsi_status(GsiShared& gsi, const Clock& clock) {
    GsiStatus st;
    std::optional<Clock::Instant> last;
    {
        std::lock_guard lock(gsi.last_post_mu);
        last = gsi.last_post;
    }
    {
        std::lock_guard lock(gsi.connected_mu);
        st.connected = gsi.connected;
    }
    st.port = gsi.port.load();
    if (last) {
        auto now = clock.now();
        // A clock reading before the last post gives 0, never a negative age; 1.5 s after it gives
        // 1500.
        st.last_seen_ms =
            now < *last ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(now - *last).count();
    }
    return st;
}

std::string gsi_status_text(const GsiStatus& status) { return write_json_text(status); }

nlohmann::json get_active_gsi(GsiShared& gsi) {
    std::lock_guard lock(gsi.state_mu);
    return *gsi.state;
}

std::string gsi_connection_payload(std::string_view status, std::uint16_t port) {
    return write_json_text(GsiConnectionPayload{std::string(status), port});
}

}  // namespace qivo::game
