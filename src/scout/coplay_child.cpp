#include "scout/coplay_child.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/fs.hpp"
#include "core/text.hpp"
#include "core/utf8_scan.hpp"

namespace qivo::scout {

std::optional<CoplayChildEnv> read_coplay_child_env(EnvLookup lookup) {
    const auto text = [&](const char* name) -> std::optional<std::string> {
        auto v = lookup(name);
        if (v && !utf8_valid(*v)) return std::nullopt;
        return v;
    };
    auto dll = lookup("QIVO_COPLAY_DLL");
    if (!dll) return std::nullopt;
    CoplayChildEnv env;
    env.dll_path = std::move(*dll);
    if (auto v = text("QIVO_COPLAY_SELF")) env.self_account = parse_integer_trimmed<std::uint32_t>(*v);
    if (auto v = text("QIVO_COPLAY_RECENT")) env.recent_secs = parse_integer_trimmed<std::int64_t>(*v).value_or(0);
    if (auto v = text("QIVO_COPLAY_STARTED")) env.map_started = parse_integer_trimmed<std::int64_t>(*v);
    return env;
}

std::optional<CoplayChildEnv> read_coplay_child_env() {
    return read_coplay_child_env([](const char* name) { return env_var(name); });
}

std::string coplay_app_id(const std::optional<std::string>& appid_var) {
    if (appid_var && utf8_valid(*appid_var) && !trim_ws(*appid_var).empty()) return *appid_var;
    return std::string(kCoplayDefaultAppId);
}

Status coplay_read_session(const std::string& dll_path) {
    if (!metadata_readable(dll_path)) return fail("steam_api64.dll not found at " + dll_path);

    const std::string app_id = coplay_app_id(env_var("QIVO_COPLAY_APPID"));
    ::setenv("SteamAppId", app_id.c_str(), 1);
    ::setenv("SteamGameId", app_id.c_str(), 1);
    // Reading the co-play list needs the Steam client library, which this
    // build does not load.
    return fail("the co-play reader is not available in this build");
}

void coplay_child_main() {
    auto env = read_coplay_child_env();
    if (!env) return;
    std::string line(kCoplayMarker);
    if (auto session = coplay_read_session(env->dll_path); !session) line = coplay_err_line(session.error());
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace qivo::scout
