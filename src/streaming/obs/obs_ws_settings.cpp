#include "streaming/obs/obs_ws_settings.hpp"

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "platform/secret_sealer.hpp"
#include "platform/settings_store.hpp"
#include "streaming/obs/obs_ws_answers.hpp"

namespace qivo::streaming::obs {

using nlohmann::json;

namespace {

std::optional<json> stored_value(app::App& app) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return std::nullopt;
    return (*store)->get(kObsWsKey);
}

// The stored record with its password opened; nothing when unreadable.
std::optional<ObsWsSettings> read_stored(app::App& app) {
    auto value = stored_value(app);
    if (!value) return std::nullopt;
    auto read = read_json<ObsWsSettings>(*value);
    if (!read) return std::nullopt;
    read->password = platform::secret_sealer()->unseal(read->password, kObsWsPasswordKeyPath);
    read->saved = true;
    return std::move(*read);
}

}  // namespace

ObsWsSettings obs_get_ws_settings(app::App& app) { return read_stored(app).value_or(ObsWsSettings{}); }

Status obs_set_ws_settings(app::App& app, const std::string& host, std::uint16_t port, const std::string& password) {
    auto store = platform::open_settings_store(app.shell());
    if (!store) return fail(store.error());
    auto sealed = platform::secret_sealer()->seal(password, kObsWsPasswordKeyPath);
    if (!sealed) return fail(sealed.error());
    auto previous = (*store)->get(kObsWsKey);
    if (previous) {
        // A record that does not read is kept in a side file before it is
        // replaced.
        if (auto read = read_json<ObsWsSettings>(*previous); !read)
            if (auto kept = platform::keep_unreadable_value(**store, kObsWsKey, "obs", read.error()); !kept)
                return kept;
    }
    (*store)->set(kObsWsKey, json{{"host", host}, {"port", port}, {"password", std::move(*sealed)}});
    if (auto saved = (*store)->save(); !saved) {
        // Leave the store as it was, so that another feature's save does not
        // write what this command reported as not saved.
        if (previous)
            (*store)->set(kObsWsKey, std::move(*previous));
        else
            (*store)->remove(kObsWsKey);
        return saved;
    }
    return {};
}

std::optional<ObsWsLogin> load_obs_ws_settings(app::App& app) {
    auto stored = read_stored(app);
    if (!stored) return std::nullopt;
    ObsWsLogin login{std::move(stored->host), stored->port, std::nullopt};
    if (!stored->password.empty()) login.password = std::move(stored->password);
    return login;
}

ObsWsLogin read_obs_ws_lenient(app::App& app) {
    ObsWsLogin login;
    auto value = stored_value(app);
    if (!value) return login;
    if (auto host = answer_text(*value, "host"); host && !host->empty()) login.host = std::move(*host);
    if (auto port = answer_unsigned(*value, "port"); port && *port <= 65535) login.port = static_cast<std::uint16_t>(*port);
    if (auto password = answer_text(*value, "password"); password && !password->empty()) {
        std::string opened = platform::secret_sealer()->unseal(*password, kObsWsPasswordKeyPath);
        if (!opened.empty()) login.password = std::move(opened);
    }
    return login;
}

void bind_obs_ws_settings_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("obs_get_ws_settings", [](CallContext& c) -> Reply { return Answer::value(obs_get_ws_settings(c.app())); });
    d.bind("obs_set_ws_settings", [](CallContext& c) -> Reply {
        return app::to_reply(obs_set_ws_settings(c.app(), c.arg<std::string>("host"), c.arg<std::uint16_t>("port"),
                                                 c.arg<std::string>("password")));
    });
}

}  // namespace qivo::streaming::obs
