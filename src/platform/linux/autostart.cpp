#include "platform/linux/autostart.hpp"

#include <system_error>

#include "core/atomic_file.hpp"
#include "core/fs.hpp"

namespace qivo::platform {

Result<std::filesystem::path> autostart_entry_path(std::string_view identifier) {
    auto base = xdg_base_dir("XDG_CONFIG_HOME", ".config");
    if (!base) return fail("unknown path");
    return *base / "autostart" / (std::string(identifier) + ".desktop");
}

std::string desktop_exec_quote(std::string_view exe) {
    // Inside double quotes, ", `, $ and \ are escaped with a backslash; the
    // key's own escapes then double every backslash.
    std::string quoted = "\"";
    for (char c : exe) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

Status enable_start_at_login(std::string_view identifier, std::string_view name, const std::filesystem::path& exe) {
    auto path = autostart_entry_path(identifier);
    if (!path) return fail(path.error());
    std::string entry = "[Desktop Entry]\nType=Application\nName=";
    for (char c : name) entry += (c == '\n' || c == '\r') ? ' ' : c;
    entry += "\nExec=" + desktop_exec_quote(exe.string()) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return write_file_atomically(*path, entry);
}

Status disable_start_at_login(std::string_view identifier) {
    auto path = autostart_entry_path(identifier);
    if (!path) return fail(path.error());
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
}

bool start_at_login_enabled(std::string_view identifier) {
    auto path = autostart_entry_path(identifier);
    std::error_code ec;
    return path && std::filesystem::is_regular_file(*path, ec);
}

}  // namespace qivo::platform
