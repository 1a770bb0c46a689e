#include "streaming/clients/account_store.hpp"

#include <array>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/clock.hpp"
#include "core/diag.hpp"
#include "core/fs.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"
#include "streaming/clients/session_id.hpp"

namespace qivo::streaming::engine {

using nlohmann::json;

namespace {

// The settings paths the secrets are sealed under (the associated data of
// each sealed value, so a value moved to another place does not open).
struct AccountPaths {
    std::string_view access;
    std::string_view refresh;
};
constexpr AccountPaths kStreamerPaths{"streaming.twitchStreamer.accessToken", "streaming.twitchStreamer.refreshToken"};
constexpr AccountPaths kBotPaths{"streaming.twitchBot.accessToken", "streaming.twitchBot.refreshToken"};
constexpr AccountPaths kKickPaths{"streaming.kick.accessToken", "streaming.kick.refreshToken"};
constexpr std::string_view kWebhookPath = "streaming.discordWebhook";
constexpr std::string_view kTelegramSecretPath = "streaming.telegram.secret";
constexpr std::string_view kHubSecretPath = "streaming.hubRelaySecret";

// Calls `f(text, path)` for every secret text the record holds.
template <class Record, class F>
void for_each_secret(Record& k, F&& f) {
    const auto account = [&](auto& a, const AccountPaths& paths) {
        if (!a) return;
        f(a->access_token, paths.access);
        f(a->refresh_token, paths.refresh);
    };
    account(k.twitch_streamer, kStreamerPaths);
    account(k.twitch_bot, kBotPaths);
    account(k.kick, kKickPaths);
    if (k.discord_webhook) f(*k.discord_webhook, kWebhookPath);
    if (k.telegram) f(k.telegram->secret, kTelegramSecretPath);
    if (k.hub_relay_secret) f(*k.hub_relay_secret, kHubSecretPath);
}

// The paths whose value has already been reported as not opening in this
// run; at most one entry per secret path above.
std::mutex g_reported_mu;
std::vector<std::string_view> g_reported;

bool first_report(std::string_view path) {
    std::lock_guard lock(g_reported_mu);
    for (auto p : g_reported)
        if (p == path) return false;
    g_reported.push_back(path);
    return true;
}

// The stored sealed texts that did not open, by settings path: a write that
// leaves such a secret empty writes the stored text back, so restoring the
// key file later recovers it.
using UnopenedSecrets = std::vector<std::pair<std::string_view, std::string>>;

void unseal_secrets(StreamingStoreKey& k, UnopenedSecrets* unopened = nullptr) {
    std::shared_ptr<platform::SecretSealer> sealer;
    for_each_secret(k, [&](std::string& text, std::string_view path) {
        if (!platform::is_sealed(text)) return;  // a plain value from before sealing
        if (!sealer) sealer = platform::secret_sealer();
        auto opened = sealer->open(text, path);
        if (opened) {
            text = std::move(*opened);
            return;
        }
        if (unopened) unopened->emplace_back(path, text);
        text.clear();
        if (first_report(path))
            diag("streaming", "the stored value of " + std::string(path) + " could not be unsealed (" +
                                  opened.error() + ") and reads as empty");
    });
}

std::optional<StreamingStoreKey> decode(const json& value, UnopenedSecrets* unopened = nullptr) {
    auto record = read_json<StreamingStoreKey>(value);
    if (!record) return std::nullopt;
    unseal_secrets(*record, unopened);
    return std::move(*record);
}

Result<json> encode(StreamingStoreKey record, const UnopenedSecrets& unopened = {}) {
    std::shared_ptr<platform::SecretSealer> sealer;
    Status sealed;
    for_each_secret(record, [&](std::string& text, std::string_view path) {
        if (!sealed) return;
        if (text.empty()) {  // an empty text gives nothing away
            for (const auto& [p, stored] : unopened)
                if (p == path) text = stored;
            return;
        }
        if (!sealer) sealer = platform::secret_sealer();
        auto s = sealer->seal(text, path);
        if (s)
            text = std::move(*s);
        else
            sealed = fail(s.error());
    });
    if (!sealed) return fail(sealed.error());
    return to_json_value(record);
}

// Of a stored value that does not decode: the members that decode on their
// own, and the names of those that do not ("streaming" for a value that is
// not an object at all).
StreamingStoreKey salvage(const json& value, std::vector<std::string>& unreadable, UnopenedSecrets& unopened) {
    if (!value.is_object()) {
        unreadable.emplace_back(kStreamingStoreKey);
        return {};
    }
    json kept = json::object();
    qivo::detail::for_each_field(record_decl_v<StreamingStoreKey>, [&](const auto& f, std::size_t) {
        auto it = value.find(std::string(f.key));
        if (it == value.end()) return;
        json alone = json::object();
        alone[std::string(f.key)] = *it;
        if (read_json<StreamingStoreKey>(alone))
            kept[std::string(f.key)] = *it;
        else
            unreadable.emplace_back(f.key);
    });
    return decode(kept, &unopened).value_or(StreamingStoreKey{});
}

// Keeps a stored value that does not decode beside the settings file before
// it is replaced, with one line naming the members that did not read.
Status keep_unreadable_value(const platform::SettingsStore& store, const json& value,
                             const std::vector<std::string>& members) {
    auto kept = platform::write_side_file(store.path().parent_path(),
                                          store.path().filename().string() + ".streaming.unreadable", value.dump(2));
    if (!kept)
        return fail("could not keep a copy of the unreadable streaming accounts: " + os_error_text(kept.error()));
    std::string names;
    for (const auto& m : members) names += (names.empty() ? "" : ", ") + m;
    diag("streaming", "the stored streaming accounts could not be read (" + names + "); they were kept in " + *kept +
                          " before being replaced");
    return {};
}

// Serialises every read-change-write of the record.
std::mutex g_store_mu;

}  // namespace

std::int64_t store_now(app::App& app) { return unix_now_secs(app.clock()); }

Result<StreamingStoreKey> read_streaming_store_key(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return fail(store.error());
    auto value = (*store)->get(kStreamingStoreKey);
    if (!value) return StreamingStoreKey{};
    return decode(*value).value_or(StreamingStoreKey{});
}

Status update_streaming_store_key(app::App& app, FunctionRef<bool(StreamingStoreKey&)> change) {
    std::lock_guard lock(g_store_mu);
    auto store = platform::open_settings_store(app.shell());
    if (!store) return fail(store.error());
    auto& s = **store;
    const std::optional<json> previous = s.get(kStreamingStoreKey);

    StreamingStoreKey record;
    std::vector<std::string> unreadable;
    UnopenedSecrets unopened;
    if (previous) {
        if (auto decoded = decode(*previous, &unopened)) {
            record = std::move(*decoded);
        } else {
            unopened.clear();
            record = salvage(*previous, unreadable, unopened);
        }
    }
    if (!change(record)) return {};

    auto value = encode(std::move(record), unopened);
    if (!value) return fail(value.error());
    if (!unreadable.empty())
        if (auto kept = keep_unreadable_value(s, *previous, unreadable); !kept) return kept;
    s.set(kStreamingStoreKey, std::move(*value));
    if (auto saved = s.save(); !saved) {
        // Leave the store as it was, so that another feature's save does not
        // write what this writer was told was not saved.
        if (previous)
            s.set(kStreamingStoreKey, *previous);
        else
            s.remove(kStreamingStoreKey);
        return saved;
    }
    return {};
}

std::optional<TelegramInstall> stored_telegram_install(app::App& app) {
    auto record = read_streaming_store_key(app);
    if (!record) return std::nullopt;
    return std::move(record->telegram);
}

std::optional<std::string> stored_discord_webhook(app::App& app) {
    auto record = read_streaming_store_key(app);
    if (!record) return std::nullopt;
    return std::move(record->discord_webhook);
}

namespace {

// Two or three fresh identifiers joined without a separator.
Result<std::string> joined_session_ids(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        auto id = chat::new_session_id();
        if (!id) return fail(id.error());
        out += *id;
    }
    return out;
}

}  // namespace

Result<TelegramInstall> telegram_install_get_or_create(app::App& app) {
    std::optional<TelegramInstall> install;
    Status made;
    auto written = update_streaming_store_key(app, [&](StreamingStoreKey& k) {
        if (k.telegram) {
            install = k.telegram;
            return false;
        }
        auto id = joined_session_ids(1);
        auto secret = id ? joined_session_ids(2) : id;
        if (!secret) {
            made = fail(secret.error());
            return false;
        }
        k.telegram = TelegramInstall{std::move(*id), std::move(*secret), false, std::nullopt};
        install = k.telegram;
        return true;
    });
    if (!written) return fail(written.error());
    if (!made) return fail(made.error());
    return std::move(*install);
}

Result<std::string> hub_relay_secret_get_or_create(app::App& app) {
    std::optional<std::string> secret;
    Status made;
    auto written = update_streaming_store_key(app, [&](StreamingStoreKey& k) {
        if (k.hub_relay_secret) {
            secret = k.hub_relay_secret;
            return false;
        }
        auto fresh = joined_session_ids(2);
        if (!fresh) {
            made = fail(fresh.error());
            return false;
        }
        k.hub_relay_secret = std::move(*fresh);
        secret = k.hub_relay_secret;
        return true;
    });
    if (!written) return fail(written.error());
    if (!made) return fail(made.error());
    return std::move(*secret);
}

void save_telegram_pairing(app::App& app, bool paired, std::optional<std::string> title) {
    (void)update_streaming_store_key(app, [&](StreamingStoreKey& k) {
        if (!k.telegram) return false;
        k.telegram->paired = paired;
        if (!paired)
            k.telegram->title.reset();
        else if (title)
            k.telegram->title = std::move(title);
        return true;
    });
}

}  // namespace qivo::streaming::engine
