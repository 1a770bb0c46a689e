#pragma once
// The program's client of the maker's Telegram relay: the relay bases in the
// order they are tried, the JSON and photo requests, how a relay failure
// becomes a message, and the pairing of this installation with one Telegram
// chat (pair code, pairing status, unpairing). Every request names the
// installation by its id and secret; all of them block the calling thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json_record.hpp"
#include "streaming/clients/multipart_body.hpp"
#include "streaming/clients/streaming_error.hpp"
#include "streaming/clients/account_store.hpp"

namespace qivo::app {
class App;
class Dispatcher;
}  // namespace qivo::app

namespace qivo::streaming::alerts {

using commands::StreamingError;
using engine::TelegramInstall;

template <class T>
using RelayResult = std::expected<T, StreamingError>;

inline constexpr std::string_view kDefaultTelegramRelayBase = "https://tg-relay.qivo.app";
inline constexpr std::string_view kFallbackTelegramRelayBase = "https://tg-relay-fallback.qivo.app";

// The boundary of every photo post whose values do not hold it.
inline constexpr std::string_view kTelegramBoundary = "QivoTgBoundary7c1f93a2b8";
inline constexpr std::string_view kTelegramPhotoFile = "qivo.png";

// The relay's answer to a pair request.
struct PairCode {
    std::string code;
    std::string botUsername;
    std::int64_t expiresIn = 0;
};
constexpr auto json_record(const PairCode*) {
    using R = PairCode;
    return qivo::record("PairCode", qivo::required("code", &R::code), qivo::required("botUsername", &R::botUsername),
                        qivo::required("expiresIn", &R::expiresIn));
}

// The relay's answer to a pairing-status request ("paired", "unpaired" or a
// status of the relay's own, passed on as it is).
struct PairState {
    std::string status;
    std::optional<std::string> title;
};
constexpr auto json_record(const PairState*) {
    using R = PairState;
    return qivo::record("PairState", qivo::required("status", &R::status), qivo::field("title", &R::title));
}

// The runtime key QIVO_TELEGRAM_PROXY_URL (built-in default above) without
// its trailing "/" when that leaves text, then the fallback base unless
// already listed; only the fallback when the remote configuration set the
// key empty. Never empty; rebuilt on every request.
std::vector<std::string> telegram_relay_base_urls();

// Replaces the built-in fallback base (kFallbackTelegramRelayBase at start)
// for the whole process; tests put it on 127.0.0.1.
void set_telegram_fallback_relay_base(std::string base);

// The message of a refusal: the "error" string of a JSON object body, else
// the first 160 characters of the body.
std::string relay_error_text(std::string_view body);

// POSTs the object as compact JSON (keys in byte order) to base + path, base
// after base, 15 s each: a transport failure tries the next base (the last
// one's failure is reported), a status of 400 or more fails at once with
// relay_error_text; any other answer gives its body.
RelayResult<std::string> post_telegram_relay_json(std::string_view path, const nlohmann::json& object);

// "/tg/post/message" {installId, linkPreview, secret, text}.
RelayResult<void> post_telegram_message(const TelegramInstall& install, std::string_view text, bool link_preview);

// "/tg/post/photo": the fields installId, secret and caption, then the
// picture as "photo" named "qivo.png"; 25 s per base.
RelayResult<void> post_telegram_photo(const TelegramInstall& install, std::string_view caption,
                                      std::span<const std::uint8_t> png);

// The two posts without blocking the caller: each base is asked in turn on
// the app's runtime, and `done` runs there with the same outcome as above.
void post_telegram_message_async(app::App& app, const TelegramInstall& install, std::string_view text,
                                 bool link_preview, std::function<void(RelayResult<void>)> done);
void post_telegram_photo_async(app::App& app, const TelegramInstall& install, std::string_view caption,
                               std::span<const std::uint8_t> png, std::function<void(RelayResult<void>)> done);

// The body of the photo post, as post_telegram_photo sends it.
Result<FormBody> telegram_photo_body(const TelegramInstall& install, std::string_view caption,
                                     std::span<const std::uint8_t> png);

// Asks for a pair code for the stored installation, making and storing one
// first when there is none (a store failure is a relay failure, and then no
// request is sent). Nothing is stored from the answer.
RelayResult<PairCode> request_telegram_pair_code(app::App& app);

// The relay's pairing status. Without a stored installation "unpaired"
// with no title, and no request. "paired" stores the pairing (and its title
// when one is given; the first pairing counts "telegram_paired"); "unpaired"
// while paired stores the unpairing; any other status changes nothing.
RelayResult<PairState> check_telegram_pair_status(app::App& app);

// Tells the relay (its answer ignored) and marks the installation unpaired
// with no title, whatever the relay says. Never fails.
void streaming_telegram_unpair(app::App& app);

// The command streaming_telegram_unpair: unpairs, emits the account status
// and answers null.
void bind_telegram_commands(app::Dispatcher& d);

}  // namespace qivo::streaming::alerts
