#pragma once
// Where the user's obs-websocket server is (host, port) and its password,
// kept in the settings store under "obsWs": the two front-end commands that
// read and write the record, and the readers other code uses. The password
// is stored sealed (`SecretSealer`, key path "obsWs.password"); a plain
// password written before sealing still reads.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_record.hpp"
#include "core/result.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::streaming::obs {

inline constexpr const char* kObsWsKey = "obsWs";
inline constexpr const char* kObsWsPasswordKeyPath = "obsWs.password";
inline constexpr const char* kObsWsDefaultHost = "127.0.0.1";
inline constexpr std::uint16_t kObsWsDefaultPort = 4455;

// The record as the front end sees it; "saved" is true when the store holds
// a readable record. Stored as an object of host, port and password (never
// "saved"); read back as that object (with an optional "saved") or as an
// array of three or four elements.
struct ObsWsSettings {
    std::string host = kObsWsDefaultHost;
    std::uint16_t port = kObsWsDefaultPort;
    std::string password;
    bool saved = false;
};
constexpr auto json_record(const ObsWsSettings*) {
    using R = ObsWsSettings;
    return qivo::record("ObsWsSettings", qivo::required("host", &R::host), qivo::required("port", &R::port),
                        qivo::required("password", &R::password), qivo::field("saved", &R::saved));
}

// Where to connect: host, port and the password (none when empty).
struct ObsWsLogin {
    std::string host = kObsWsDefaultHost;
    std::uint16_t port = kObsWsDefaultPort;
    std::optional<std::string> password;

    bool operator==(const ObsWsLogin&) const = default;
};

// The stored record with the password opened, "saved" true; the defaults
// with "saved" false when the store or the record cannot be read.
ObsWsSettings obs_get_ws_settings(app::App& app);
// Replaces the record with host, port and the sealed password. Fails, with
// the store left as it was, when the store cannot be opened, the password
// cannot be sealed or the save fails.
Status obs_set_ws_settings(app::App& app, const std::string& host, std::uint16_t port, const std::string& password);
// The stored record, or nothing when the store or the record cannot be read.
std::optional<ObsWsLogin> load_obs_ws_settings(app::App& app);
// The record read field by field: a non-empty text host, else 127.0.0.1; an
// integer port from 0 to 65535, else 4455; a non-empty password, else none.
// Never fails.
ObsWsLogin read_obs_ws_lenient(app::App& app);

void bind_obs_ws_settings_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::obs
