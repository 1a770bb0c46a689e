#include "app/service_requests.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <limits>

#include "app/app.hpp"
#include "app/net_proxy.hpp"
#include "app/network_commands.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/digest.hpp"
#include "core/fs.hpp"
#include "core/json_record.hpp"
#include "core/text.hpp"
#include "core/utf8_scan.hpp"
#include "core/clock.hpp"

namespace qivo::app {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kRequestTimeout = 10s;

struct ServiceFile {
    std::optional<std::string> api_base;
    std::string signing_key;
};
constexpr auto json_record(const ServiceFile*) {
    using R = ServiceFile;
    return qivo::record("ServiceFile", qivo::field("apiBase", &R::api_base),
                        qivo::required("signingKey", &R::signing_key));
}

// The FACEIT key of the service file, read apart from the signing key so
// that one does not depend on the other.
struct ServiceFaceitKey {
    std::optional<std::string> faceit_key;
};
constexpr auto json_record(const ServiceFaceitKey*) {
    using R = ServiceFaceitKey;
    return qivo::record("ServiceFile", qivo::field("faceitKey", &R::faceit_key));
}

std::optional<std::string> read_service_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// 128 hexadecimal digits to the 64 key bytes; nothing for any other text.
std::optional<std::string> decode_key(std::string_view hex) {
    if (hex.size() != kSigningKeyBytes * 2) return std::nullopt;
    std::string key(kSigningKeyBytes, '\0');
    for (std::size_t i = 0; i < kSigningKeyBytes; ++i) {
        int hi = hex_digit_value(hex[2 * i]);
        int lo = hex_digit_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            wipe(key);
            return std::nullopt;
        }
        key[i] = static_cast<char>(hi * 16 + lo);
    }
    return key;
}

std::string trim_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

std::optional<json> parse_body(const std::string& body) {
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The service's own time from a {"error":"stale","now":N} body.
std::optional<std::int64_t> stale_now(const std::optional<json>& body) {
    if (!body || !body->is_object()) return std::nullopt;
    auto error = body->find("error");
    if (error == body->end() || !error->is_string() || error->get_ref<const std::string&>() != "stale")
        return std::nullopt;
    auto now = body->find("now");
    if (now == body->end()) return std::nullopt;
    if (now->is_number_integer() && !now->is_number_unsigned()) return now->get<std::int64_t>();
    if (now->is_number_unsigned() &&
        now->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(now->get<std::uint64_t>());
    return std::nullopt;
}

}  // namespace

Result<ServiceAccess> ServiceAccess::load(const std::filesystem::path& file) {
    auto text = read_service_file(file);
    if (!text) return fail("the installation has no service file (" + file.string() + ")");
    auto parsed = read_json_text<ServiceFile>(*text);
    wipe(*text);
    if (!parsed) return fail("the service file does not read (" + parsed.error() + ")");
    auto key = decode_key(parsed->signing_key);
    wipe(parsed->signing_key);
    if (!key) return fail("the service file's signingKey is not 128 hexadecimal digits");
    std::string base = parsed->api_base && !parsed->api_base->empty() ? *parsed->api_base : std::string(kMakerApiBase);
    ServiceAccess access(std::move(base), std::move(*key));
    wipe(*key);
    return access;
}

std::string service_faceit_key(const std::filesystem::path& file) {
    auto text = read_service_file(file);
    if (!text) return {};
    auto parsed = read_json_text<ServiceFaceitKey>(*text);
    wipe(*text);
    if (!parsed || !parsed->faceit_key) return {};
    return std::move(*parsed->faceit_key);
}

ServiceAccess::ServiceAccess(std::string api_base, std::string key)
    : api_base_(trim_trailing_slashes(std::move(api_base))), key_(std::move(key)) {}

ServiceAccess::~ServiceAccess() { wipe(key_); }

ServiceAccess::ServiceAccess(ServiceAccess&& other) noexcept
    : api_base_(std::move(other.api_base_)), key_(std::move(other.key_)) {
    wipe(other.key_);
}

std::string ServiceAccess::sign(std::string_view message) const { return digest_hex(hmac_sha256(key_, message)); }

std::string sign_request(const ServiceAccess& access, std::string_view install_hash, std::int64_t ts) {
    std::string message(install_hash);
    message += ':';
    message += std::to_string(ts / 300);
    return access.sign(message);
}

std::string sign_config_request(const ServiceAccess& access, std::int64_t ts) {
    return access.sign("cfg:" + std::to_string(ts / 300));
}

std::filesystem::path ServiceLink::service_file() const {
    std::lock_guard lock(mu_);
    return service_file_;
}

void ServiceLink::set_service_file(std::filesystem::path file) {
    std::lock_guard lock(mu_);
    service_file_ = std::move(file);
}

void ServiceLink::record(bool ok, std::string message) {
    std::lock_guard lock(mu_);
    status_ = RemoteCheckStatus{ok, std::move(message)};
}

std::optional<RemoteCheckStatus> ServiceLink::status() const {
    std::lock_guard lock(mu_);
    return status_;
}

ServiceLink& service_link(App& app) {
    return *app.states().get_or_put<ServiceLink>([] {
        auto dir = executable_dir();
        return std::make_shared<ServiceLink>(dir ? *dir / kServiceFileName : std::filesystem::path(kServiceFileName));
    });
}

std::optional<ServiceAccess> open_service(App& app) {
    auto access = ServiceAccess::load(service_link(app).service_file());
    if (access) return std::move(*access);
    record_remote_check(app, false, "Qivo's service can't be used: " + access.error() + ".");
    return std::nullopt;
}

void record_remote_check(App& app, bool ok, std::string message) { service_link(app).record(ok, std::move(message)); }

ReplyOutcome handle_service_reply(const HttpResult& outcome, App& app, std::string_view api_base,
                                  bool second_attempt) {
    if (!outcome) {
        std::string text = "Can't reach Qivo's service (" + url_host(api_base) +
                           ") \xe2\x80\x94 firewall, DNS, or offline? (" +
                           std::string(utf8_prefix(outcome.error().text(), 120)) + ")";
        record_remote_check(app, false, std::move(text));
        return {};
    }
    auto body = parse_body(outcome->body);
    if (outcome->status < 400) {
        if (body && body->is_object() && body->contains("config")) {
            apply_remote_config(app, body->at("config"));
            record_remote_check(app, true, "ok");
        } else {
            record_remote_check(app, false, "Qivo's service answered without a config block.");
        }
        return {ReplyOutcome::Kind::Done, true, 0};
    }
    if (auto now = stale_now(body)) {
        if (!second_attempt) return {ReplyOutcome::Kind::Retry, false, *now};
        record_remote_check(app, false,
                            "Qivo's service rejected the request \xe2\x80\x94 this PC's clock or time zone looks wrong "
                            "(check Windows date & time settings).");
        return {};
    }
    if (outcome->status == 401) {
        record_remote_check(app, false,
                            "Qivo's service rejected the request signature \xe2\x80\x94 if this keeps happening, "
                            "reinstall from " +
                                std::string(kProductWebsite) + ".");
    } else {
        record_remote_check(app, false, "Qivo's service answered HTTP " + std::to_string(outcome->status) + ".");
    }
    return {};
}

void fetch_remote_config(App& app) {
    auto access = open_service(app);
    if (!access) return;
    std::int64_t ts = unix_now_secs(app.clock());
    for (bool second : {false, true}) {
        std::string url = access->api_base() + "/config?keys=1&ts=" + std::to_string(ts) +
                          "&sig=" + sign_config_request(*access, ts);
        auto reply = proxied_get(url).timeout(kRequestTimeout).stop_on(usage_reports(app).stop_token()).send();
        auto outcome = handle_service_reply(reply, app, access->api_base(), second);
        if (outcome.kind != ReplyOutcome::Kind::Retry) return;
        ts = outcome.service_now;
    }
}

std::string hosted_camera_kit_token(App& app) {
    auto status = service_link(app).status();
    if (!status) return "First check runs ~30 s after launch \xe2\x80\x94 revisiting this page retries.";
    if (status->ok)
        return "Qivo's service was reached, but it published no Camera Kit key \xe2\x80\x94 this is on Qivo's side, "
               "no action needed here.";
    return status->message;
}

}  // namespace qivo::app
