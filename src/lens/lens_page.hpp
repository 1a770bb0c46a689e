#pragma once
// The records that lens pages and the lens hub exchange, and the readers of
// a page's text message and of the lens routes' query.
//
// Page payloads follow one rule set: exact camelCase keys, every key
// optional with the default below, unknown keys skipped, a key given twice
// or a value of the wrong JSON kind failing the whole message; each record
// is also read from an array of its values in field order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_record.hpp"
#include "core/result.hpp"
#include "streaming/config/lenses_config.hpp"

namespace qivo::lens {

// A page's report of its own state.
struct LensPageStatus {
    std::string state{};
    bool camera_ok = false;
    bool consent_ok = false;
    std::string active_lens_id{};
    std::optional<std::string> error{};
    std::optional<std::string> detail{};

    bool operator==(const LensPageStatus&) const = default;
};
constexpr auto json_record(const LensPageStatus*) {
    using R = LensPageStatus;
    return qivo::record("LensPageStatus", qivo::field("state", &R::state), qivo::field("cameraOk", &R::camera_ok),
                        qivo::field("consentOk", &R::consent_ok), qivo::field("activeLensId", &R::active_lens_id),
                        qivo::field("error", &R::error), qivo::field("detail", &R::detail));
}

// The camera devices a page can see.
struct CamerasPayload {
    std::vector<std::string> labels{};
    bool operator==(const CamerasPayload&) const = default;
};
constexpr auto json_record(const CamerasPayload*) {
    return qivo::record("CamerasPayload", qivo::field("labels", &CamerasPayload::labels));
}

// A page's answer to a latency probe.
struct LatencyPayload {
    std::optional<double> cam_ms{};
    bool operator==(const LatencyPayload&) const = default;
};
constexpr auto json_record(const LatencyPayload*) {
    return qivo::record("LatencyPayload", qivo::field("camMs", &LatencyPayload::cam_ms));
}

// The lenses a page's Camera Kit session offers.
struct CatalogPayload {
    std::vector<LensCatalogEntry> entries{};
    bool operator==(const CatalogPayload&) const = default;
};
constexpr auto json_record(const CatalogPayload*) {
    return qivo::record("CatalogPayload", qivo::field("entries", &CatalogPayload::entries));
}

// A page's answer to an apply request.
struct AppliedPayload {
    std::string nonce{};
    bool ok = false;
    std::optional<std::string> error{};
    bool operator==(const AppliedPayload&) const = default;
};
constexpr auto json_record(const AppliedPayload*) {
    using R = AppliedPayload;
    return qivo::record("AppliedPayload", qivo::field("nonce", &R::nonce), qivo::field("ok", &R::ok),
                        qivo::field("error", &R::error));
}

// The user's acceptance of the Camera Kit terms, as a page stamps it.
struct LensConsent {
    std::int64_t accepted_at = 0;
    std::string content_hash{};

    bool operator==(const LensConsent&) const = default;
};
constexpr auto json_record(const LensConsent*) {
    using R = LensConsent;
    return qivo::record("LensConsent", qivo::field("acceptedAt", &R::accepted_at),
                        qivo::field("contentHash", &R::content_hash));
}

// One connected page as the hub reports it (written only).
struct LensClientInfo {
    std::string id{};
    std::string role{};
    bool is_remote = false;
    std::vector<std::string> cameras{};
    std::optional<LensPageStatus> status{};

    bool operator==(const LensClientInfo&) const = default;
};
constexpr auto json_record(const LensClientInfo*) {
    using R = LensClientInfo;
    return qivo::record("LensClientInfo", qivo::field("id", &R::id), qivo::field("role", &R::role),
                        qivo::field("isRemote", &R::is_remote), qivo::field("cameras", &R::cameras),
                        qivo::field("status", &R::status));
}

// The keep-alive message; it carries nothing.
struct PagePing {
    bool operator==(const PagePing&) const = default;
};

// One text message of a page, by its tag: "status", "catalog", "applied",
// "consent", "latency", "cameras", "ping".
using PageMsg =
    std::variant<LensPageStatus, CatalogPayload, AppliedPayload, LensConsent, LatencyPayload, CamerasPayload, PagePing>;

// Reads one text message: a JSON object with the tag "t" and, but for
// "ping", one "payload" (key order free, other keys ignored), or the array
// [tag, payload]. Pure: no state, no log.
Result<PageMsg> parse_page_msg(std::string_view text);

// The query of the lens routes. Every field is the text sent, empty when
// its key is absent; a flag counts only when its text is exactly "1".
struct LensWsQuery {
    std::string token;
    std::string preview;
    std::string vcam;
    std::string relay;
    std::string view;
    std::string popout;
    std::string page;
};

inline bool query_flag(std::string_view value) { return value == "1"; }

// Reads the query of a request target (the text after its first "?"; none:
// every field empty). One of the seven keys given twice fails with "Failed
// to deserialize query string: duplicate field `<key>`".
Result<LensWsQuery> read_lens_ws_query(std::string_view target);

}  // namespace qivo::lens
