/*
 * Sends JSON and photo posts to the Telegram relay and keeps the stored pairing in step with its
 * answers. Each call packs credentials and content into one RelayRequest, which goes to the bases
 * in order, either in a blocking loop or as a chain of callbacks on the app's runtime.
 * relay_outcome judges the answer for both, so they agree on when to try the next base. The
 * pairing functions use the blocking path. The fallback base can be replaced while requests run,
 * so it is read and written under its mutex.
 */
#include "streaming/alerts/telegram_relay.hpp"

#include <utility>
// utility first: Boost 1.74's Asio misses it under C++23.
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/proxy_client.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/utf8_scan.hpp"
#include "streaming/config/relay_bases.hpp"
#include "streaming/clients/account_status.hpp"

namespace qivo::streaming::alerts {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Both limits apply to each base, so a JSON call that waits out two bases takes up to 30 s and a
// photo up to 50 s.
constexpr auto kJsonTimeout = 15s;
constexpr auto kPhotoTimeout = 25s;
constexpr std::size_t kErrorBodyChars = 160;

std::mutex fallback_mu;
std::string fallback_base{kFallbackTelegramRelayBase};

using RelayDone = std::function<void(RelayResult<std::string>)>;

std::unexpected<StreamingError> relay_failure(std::string text) {
    return std::unexpected(StreamingError{StreamingError::Kind::Relay, std::move(text)});
}

// The replace handler writes U+FFFD for invalid UTF-8; with the default handler dump would throw
// on such a text.
std::string compact(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

json credentials(const TelegramInstall& install) {
    return json{{"installId", install.id}, {"secret", install.secret}};
}

struct RelayRequest {
    std::string path;
    std::string body;
    std::string content_type;
    std::chrono::milliseconds timeout;
    bool read_reply;  // false: a success's body is not looked at
};

app::HttpRequest base_request(const std::string& base, const RelayRequest& request) {
    auto sent = app::proxied_post(base + request.path);
    sent.header("Content-Type", request.content_type).timeout(request.timeout);
    return sent;
}

// What one base's answer means: none to try the next base (a transport
// failure while another base is left), else the outcome.
std::optional<RelayResult<std::string>> relay_outcome(app::HttpResult answer, bool last, bool read_reply) {
    // Only a missing answer moves on to the next base. A status such as 500 is an answer and ends
    // the run, even with another base left.
    if (!answer) {
        if (last) return relay_failure(answer.error().text());
        return std::nullopt;
    }
    const bool text = utf8_valid(answer->body);
    if (answer->status >= 400) return relay_failure(relay_error_text(text ? answer->body : std::string()));
    // Stands before the UTF-8 test so that a photo post succeeds whatever bytes come back with a
    // good status.
    if (!read_reply) return std::string();
    if (!text) return relay_failure("The relay's reply is not UTF-8 text");
    return std::move(answer->body);
}

const StreamingError& no_relay_base() {
    static const StreamingError error{StreamingError::Kind::NotConfigured, "Telegram relay URL"};
    return error;
}

// Sends the request to each base in turn until one answers.
RelayResult<std::string> send_to_relay(RelayRequest request) {
    const auto bases = telegram_relay_base_urls();
    if (bases.empty()) return std::unexpected(no_relay_base());
    for (std::size_t i = 0; i < bases.size(); ++i) {
        const bool last = i + 1 == bases.size();
        auto sent = base_request(bases[i], request);
        // Before the last base the body must stay intact for the next try; only the last may take
        // it by move.
        sent.body(last ? std::move(request.body) : request.body);
        if (auto outcome = relay_outcome(sent.send(), last, request.read_reply)) return std::move(*outcome);
    }
    return relay_failure("");  // not reached: the last base always gives an outcome
}

// The same without blocking: each base is asked on the runtime once the one
// before it failed to answer.
struct RelayRun {
    boost::asio::io_context& io;
    RelayRequest request;
    std::vector<std::string> bases;
    // Index of the base to ask next. No lock guards it, because a step starts only after the
    // request before it has ended.
    std::size_t next = 0;
    RelayDone done;
};

void relay_step(std::shared_ptr<RelayRun> run) {
    // With two bases the first step takes index 0 with last false; if it fails in transport, the
    // second takes index 1 with last true, which always gives an outcome and so ends the chain.
    const std::size_t i = run->next++;
    const bool last = i + 1 == run->bases.size();
    auto sent = base_request(run->bases[i], run->request);
    sent.body(run->request.body);
    sent.send_async(run->io, [run, last](app::HttpResult answer) {
        auto outcome = relay_outcome(std::move(answer), last, run->request.read_reply);
        if (!outcome) return relay_step(run);
        if (run->done) run->done(std::move(*outcome));
    });
}

void send_to_relay_async(app::App& app, RelayRequest request, RelayDone done) {
    auto bases = telegram_relay_base_urls();
    if (bases.empty()) {
        // Runs done on the caller's thread before returning, unlike the outcomes that come from
        // the runtime.
        if (done) done(std::unexpected(no_relay_base()));
        return;
    }
    relay_step(std::make_shared<RelayRun>(
        RelayRun{app.runtime().io(), std::move(request), std::move(bases), 0, std::move(done)}));
}

// Fits a callback that wants no body to the chain. The lambda it returns owns done, and with it a
// PostSlot captured there, so the slot lasts as long as the run.
RelayDone discard_reply(std::function<void(RelayResult<void>)> done) {
    return [done = std::move(done)](RelayResult<std::string> sent) {
        if (!done) return;
        if (!sent) return done(std::unexpected(std::move(sent.error())));
        done({});
    };
}

}  // namespace

std::vector<std::string> telegram_relay_base_urls() {
    std::string fallback;
    {
        // Copies under the lock and releases it, so the configuration is read without holding it.
        std::lock_guard lock(fallback_mu);
        fallback = fallback_base;
    }
    // A key the remote configuration emptied leaves only the fallback.
    if (app::runtime_key_emptied(app::kTelegramProxyUrlKey)) return {fallback};
    return config::relay_bases(app::kTelegramProxyUrlKey, kDefaultTelegramRelayBase, fallback);
}

void set_telegram_fallback_relay_base(std::string base) {
    std::lock_guard lock(fallback_mu);
    fallback_base = std::move(base);
}

std::string relay_error_text(std::string_view body) {
    // With exceptions off, text that isn't JSON gives a discarded value, which is no object, and
    // falls through to the plain cut. So does an object whose "error" is missing or, like 5, no
    // string.
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        auto it = parsed.find("error");
        if (it != parsed.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(utf8_prefix(body, kErrorBodyChars));
}

RelayResult<std::string> post_telegram_relay_json(std::string_view path, const json& object) {
    return send_to_relay({std::string(path), compact(object), "application/json", kJsonTimeout, true});
}

namespace {

// read_reply is true here, so a reply that isn't UTF-8 counts as a failure although the message
// calls throw the body away.
RelayRequest message_request(const TelegramInstall& install, std::string_view text, bool link_preview) {
    json body = credentials(install);
    body["text"] = text;
    body["linkPreview"] = link_preview;
    return {"/tg/post/message", compact(body), "application/json", kJsonTimeout, true};
}

Result<RelayRequest> photo_request(const TelegramInstall& install, std::string_view caption,
                                   std::span<const std::uint8_t> png) {
    auto body = telegram_photo_body(install, caption, png);
    if (!body) return fail(std::move(body.error()));
    // Taken while body is still whole, before its bytes are moved out.
    std::string content_type = body->content_type();
    return RelayRequest{"/tg/post/photo", std::move(body->bytes), std::move(content_type), kPhotoTimeout, false};
}

}  // namespace

RelayResult<void> post_telegram_message(const TelegramInstall& install, std::string_view text, bool link_preview) {
    auto sent = send_to_relay(message_request(install, text, link_preview));
    if (!sent) return std::unexpected(std::move(sent.error()));
    return {};
}

// The request holds its own copies of id, secret and text, so the caller's arguments may go once
// this returns.
void post_telegram_message_async(app::App& app, const TelegramInstall& install, std::string_view text,
                                 bool link_preview, std::function<void(RelayResult<void>)> done) {
    send_to_relay_async(app, message_request(install, text, link_preview), discard_reply(std::move(done)));
}

void post_telegram_photo_async(app::App& app, const TelegramInstall& install, std::string_view caption,
                               std::span<const std::uint8_t> png, std::function<void(RelayResult<void>)> done) {
    auto request = photo_request(install, caption, png);
    if (!request) {
        if (done) done(relay_failure(std::move(request.error())));
        return;
    }
    send_to_relay_async(app, std::move(*request), discard_reply(std::move(done)));
}

Result<FormBody> telegram_photo_body(const TelegramInstall& install, std::string_view caption,
                                     std::span<const std::uint8_t> png) {
    // The three text fields leave file name and content type empty; the picture's bytes are viewed
    // as chars, not converted.
    const FormPart parts[] = {
        {"installId", install.id, {}, {}},
        {"secret", install.secret, {}, {}},
        {"caption", caption, {}, {}},
        {"photo", {reinterpret_cast<const char*>(png.data()), png.size()}, kTelegramPhotoFile, "image/png"},
    };
    return build_form_body(kTelegramBoundary, parts);
}

RelayResult<void> post_telegram_photo(const TelegramInstall& install, std::string_view caption,
                                      std::span<const std::uint8_t> png) {
    auto request = photo_request(install, caption, png);
    if (!request) return relay_failure(std::move(request.error()));
    auto sent = send_to_relay(std::move(*request));
    if (!sent) return std::unexpected(std::move(sent.error()));
    return {};
}

RelayResult<PairCode> request_telegram_pair_code(app::App& app) {
    auto install = engine::telegram_install_get_or_create(app);
    if (!install) return relay_failure(std::move(install.error()));
    auto reply = post_telegram_relay_json("/tg/pair/new", credentials(*install));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto code = read_json_text<PairCode>(*reply);
    // A reply that arrived but can't be read as a PairCode has kind Parse, which sets it apart
    // from a relay failure.
    if (!code) return std::unexpected(StreamingError{StreamingError::Kind::Parse, std::move(code.error())});
    return std::move(*code);
}

RelayResult<PairState> check_telegram_pair_status(app::App& app) {
    const auto install = engine::stored_telegram_install(app);
    if (!install) return PairState{"unpaired", std::nullopt};
    auto reply = post_telegram_relay_json("/tg/pair/status", credentials(*install));
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto state = read_json_text<PairState>(*reply);
    if (!state) return std::unexpected(StreamingError{StreamingError::Kind::Parse, std::move(state.error())});
    if (state->status == "paired") {
        engine::save_telegram_pairing(app, true, state->title);
        // install was read before the save, so its flag still tells whether this is the first
        // pairing; later checks don't count the event again.
        if (!install->paired) app::track_event(app, "telegram_paired");
    } else if (state->status == "unpaired" && install->paired) {
        engine::save_telegram_pairing(app, false, std::nullopt);
    }
    return std::move(*state);
}

void streaming_telegram_unpair(app::App& app) {
    // The relay is told first, with the stored credentials. This blocks, so with two silent bases
    // the local flag changes only after about 30 s.
    if (const auto install = engine::stored_telegram_install(app))
        (void)post_telegram_relay_json("/tg/unpair", credentials(*install));
    engine::save_telegram_pairing(app, false, std::nullopt);
}

void bind_telegram_commands(app::Dispatcher& d) {
    d.bind("streaming_telegram_unpair", [](app::CallContext& c) -> app::Reply {
        streaming_telegram_unpair(c.app());
        // Comes after the unpairing, so the status sent out is the new one.
        engine::emit_auth_status(c.app());
        return app::Answer::null();
    });
}

}  // namespace qivo::streaming::alerts
