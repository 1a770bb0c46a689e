#pragma once
// The application context: the program's name, version and identifier, the
// windows created at start, the security policy of its pages, the updater
// settings and the default window icon.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/shell.hpp"
#include "web/embedded_assets.hpp"

namespace qivo::web {

inline constexpr std::string_view kAppName = "Qivo";
inline constexpr std::string_view kAppIdentifier = "app.qivo";

// Where the shell's updater would look for a new release, and the key its
// packages are signed with. Data only: this program neither fetches nor
// installs updates.
inline constexpr std::string_view kUpdateFeedUrl = "https://updates.qivo.app/latest.json";
// The Ed25519 public key of the release packages, base64.
inline constexpr std::string_view kUpdatePublicKey = "Dirjf0Lxf+kZ/YynjENUjHw5lygHEF2bdxabFpDfUpQ=";

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string public_key;
};

struct AppContext {
    std::string name;
    std::string version;
    std::string identifier;
    std::vector<platform::WindowConfig> windows;  // created by the shell at start
    std::string content_security_policy;
    UpdaterSettings updater;
    platform::Icon default_window_icon;
    // The embedded front end the windows' pages come from.
    std::span<const EmbeddedAsset> assets;
};

Result<AppContext> generate_context();

}  // namespace qivo::web
