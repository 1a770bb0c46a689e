#pragma once
// Requests to the maker's usage-report service, which also publishes the
// remote configuration: where it is, how a request is signed, the request
// for the configuration, and what every reply does.
//
// The service and the program share a 64-byte signing key. It is part of the
// installation, not of the code: the service file beside the executable
// ("qivo-service.json", {"apiBase": "https://...", "signingKey": "<128 hex
// digits>", "faceitKey": "<FACEIT Data API key>"}; "apiBase" and "faceitKey"
// are optional) is read for each request and the key is wiped from memory
// once the request is signed. Without a usable file no request goes out and
// the status says why.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/proxy_client.hpp"
#include "core/result.hpp"

namespace qivo::app {

class App;

inline constexpr std::string_view kServiceFileName = "qivo-service.json";
inline constexpr std::string_view kProductWebsite = "https://qivo.app";
inline constexpr std::size_t kSigningKeyBytes = 64;

// The API base and the signing key, as read from the service file for one
// request. The key is wiped when this goes away.
class ServiceAccess {
public:
    static Result<ServiceAccess> load(const std::filesystem::path& file);
    // A key given directly (tests, and the file reader).
    ServiceAccess(std::string api_base, std::string key);
    ~ServiceAccess();
    ServiceAccess(ServiceAccess&& other) noexcept;
    ServiceAccess& operator=(ServiceAccess&&) = delete;
    ServiceAccess(const ServiceAccess&) = delete;
    ServiceAccess& operator=(const ServiceAccess&) = delete;

    // Without trailing "/".
    const std::string& api_base() const { return api_base_; }
    // The lower-case hexadecimal HMAC-SHA256 of the message under the key.
    std::string sign(std::string_view message) const;

private:
    std::string api_base_;
    std::string key_;
};

// The installation's FACEIT Data API key: "faceitKey" of the service file;
// empty when the file or the field is missing or does not read. Never
// logged.
std::string service_faceit_key(const std::filesystem::path& file);

// The signature of a report: HMAC of "<install hash>:<ts / 300>".
std::string sign_request(const ServiceAccess& access, std::string_view install_hash, std::int64_t ts);
// The signature of a configuration request: HMAC of "cfg:<ts / 300>".
std::string sign_config_request(const ServiceAccess& access, std::int64_t ts);

struct RemoteCheckStatus {
    bool ok = false;
    std::string message;
};

// What the usage-report requests share for one application: where the
// service file is and the outcome of the last reply.
class ServiceLink {
public:
    explicit ServiceLink(std::filesystem::path service_file) : service_file_(std::move(service_file)) {}

    std::filesystem::path service_file() const;
    void set_service_file(std::filesystem::path file);

    void record(bool ok, std::string message);
    std::optional<RemoteCheckStatus> status() const;

private:
    mutable std::mutex mu_;
    std::filesystem::path service_file_;
    std::optional<RemoteCheckStatus> status_;
};

// The application's link (created on first use, with the service file
// beside the executable).
ServiceLink& service_link(App& app);

// The service file's access, or nothing after recording why it cannot be
// used.
std::optional<ServiceAccess> open_service(App& app);

struct ReplyOutcome {
    enum class Kind { Done, Retry } kind = Kind::Done;
    bool accepted = false;
    std::int64_t service_now = 0;  // for Retry
};

// Handles one reply (or the failure to get one): applies a published
// configuration, records the outcome, or asks for one repeat with the
// service's time after a "stale" answer on the first attempt.
ReplyOutcome handle_service_reply(const HttpResult& outcome, App& app, std::string_view api_base,
                                  bool second_attempt);

void record_remote_check(App& app, bool ok, std::string message);

// Fetches the remote configuration (signed, with one repeat after "stale").
void fetch_remote_config(App& app);

// The note the lens page shows when no hosted Camera Kit token is published.
std::string hosted_camera_kit_token(App& app);

}  // namespace qivo::app
