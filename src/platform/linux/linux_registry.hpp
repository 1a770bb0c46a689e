#pragma once
// The registry values the program reads, from their Linux analogues:
//
// - the Valve keys under the current user (and any other key Steam keeps
//   there), from Steam's own registry.vdf, laid out as
//   "Registry" { "HKCU" { "Software" { "Valve" { "Steam" { ... } } } } }
//   with every value a quoted text; the DWORD values among them
//   ("ActiveUser", "pid") are decimal texts;
// - the current user's Internet Settings (ProxyEnable, ProxyServer,
//   ProxyOverride), from the proxy environment variables (http_proxy,
//   https_proxy, all_proxy, no_proxy; lower case first, then upper case);
// - the local machine's "SOFTWARE\Microsoft\Windows NT\CurrentVersion"
//   (ProductName, DisplayVersion, CurrentBuild), from the OS release file.
//
// Nothing is cached: every read looks at the files and the environment again.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/registry.hpp"

namespace qivo::platform {

struct LinuxRegistryOptions {
    // Steam's registry file; default ~/.steam/registry.vdf.
    std::optional<std::filesystem::path> steam_registry;
    // The OS release file; default /etc/os-release, else /usr/lib/os-release.
    std::optional<std::filesystem::path> os_release;
    // Reads an environment variable; default the process environment.
    std::function<std::optional<std::string>(const char* name)> env;
};

class LinuxRegistry final : public Registry {
public:
    LinuxRegistry();
    explicit LinuxRegistry(LinuxRegistryOptions options);

    std::optional<RegistryValue> get(Hive hive, std::string_view key, std::string_view name) const override;

private:
    std::optional<std::string> env(const char* name) const;
    std::optional<RegistryValue> internet_settings(std::string_view name) const;
    std::optional<RegistryValue> os_version(std::string_view name) const;
    std::optional<RegistryValue> steam_value(Hive hive, std::string_view key, std::string_view name) const;

    LinuxRegistryOptions options_;
};

// The Internet Settings "ProxyServer" text the proxy environment stands
// for: a per-scheme list such as "http=host:3128;https=host:3128;socks=host:1080",
// or empty when no proxy is set.
std::string proxy_server_from_env(const std::function<std::optional<std::string>(const char*)>& env);

}  // namespace qivo::platform
