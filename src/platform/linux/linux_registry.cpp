#include "platform/linux/linux_registry.hpp"
#include "core/utf8_scan.hpp"

#include <memory>
#include <string_view>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/text.hpp"

namespace qivo::platform {

namespace {

constexpr std::string_view kInternetSettings = "software\\microsoft\\windows\\currentversion\\internet settings";
constexpr std::string_view kWindowsVersion = "software\\microsoft\\windows nt\\currentversion";

std::optional<std::string> read_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// --- a minimal KeyValues reader for registry.vdf ------------------------

struct KvNode {
    std::string value;  // for a leaf
    bool block = false;
    std::vector<std::pair<std::string, std::unique_ptr<KvNode>>> children;

    const KvNode* child(std::string_view name) const {
        for (const auto& [k, v] : children)
            if (ascii_iequals(k, name)) return v.get();
        return nullptr;
    }
};

class KvReader {
public:
    explicit KvReader(std::string_view text) : s_(text) {}

    // The whole text as the children of one root block.
    std::optional<KvNode> read() {
        KvNode root;
        root.block = true;
        if (!read_members(root, /*top=*/true)) return std::nullopt;
        return root;
    }

private:
    enum class Tok { End, Open, Close, Text, Error };

    void skip_space_and_comments() {
        for (;;) {
            while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
                ++pos_;
            if (s_.substr(pos_, 2) == "//") {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
                continue;
            }
            break;
        }
    }

    Tok next(std::string& text) {
        skip_space_and_comments();
        if (pos_ >= s_.size()) return Tok::End;
        char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            return Tok::Open;
        }
        if (c == '}') {
            ++pos_;
            return Tok::Close;
        }
        text.clear();
        if (c == '"') {
            ++pos_;
            while (pos_ < s_.size() && s_[pos_] != '"') {
                char ch = s_[pos_++];
                if (ch == '\\' && pos_ < s_.size()) {
                    char e = s_[pos_++];
                    switch (e) {
                    case 'n':
                        text += '\n';
                        break;
                    case 't':
                        text += '\t';
                        break;
                    default:
                        text += e;  // \\ and \" and anything else stand for themselves
                    }
                } else {
                    text += ch;
                }
            }
            if (pos_ >= s_.size()) return Tok::Error;  // unterminated
            ++pos_;
            return Tok::Text;
        }
        while (pos_ < s_.size()) {
            char ch = s_[pos_];
            if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '{' || ch == '}' || ch == '"') break;
            text += ch;
            ++pos_;
        }
        return Tok::Text;
    }

    // A platform condition such as [$WIN32] after a key or value.
    static bool is_condition(const std::string& t) { return t.size() >= 2 && t.front() == '[' && t.back() == ']'; }

    bool read_members(KvNode& parent, bool top) {
        for (;;) {
            std::string key;
            Tok t = next(key);
            if (t == Tok::End) return top;
            if (t == Tok::Close) return !top;
            if (t != Tok::Text) return false;
            if (is_condition(key)) continue;
            if (++depth_ > 64) return false;
            std::string value;
            Tok v = next(value);
            while (v == Tok::Text && is_condition(value)) v = next(value);
            auto node = std::make_unique<KvNode>();
            if (v == Tok::Open) {
                node->block = true;
                if (!read_members(*node, false)) return false;
            } else if (v == Tok::Text) {
                node->value = std::move(value);
            } else {
                return false;
            }
            --depth_;
            parent.children.emplace_back(std::move(key), std::move(node));
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

std::vector<std::string_view> split_key(std::string_view key) {
    std::vector<std::string_view> parts;
    while (!key.empty()) {
        auto slash = key.find('\\');
        std::string_view part = key.substr(0, slash);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        key.remove_prefix(slash + 1);
    }
    return parts;
}

bool is_dword_name(std::string_view name) { return ascii_iequals(name, "ActiveUser") || ascii_iequals(name, "pid"); }

// os-release: KEY=VALUE lines, values optionally quoted.
std::optional<std::string> os_release_field(std::string_view text, std::string_view field) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        line = trim_ws(line);
        if (line.empty() || line.front() == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos || line.substr(0, eq) != field) continue;
        std::string_view raw = line.substr(eq + 1);
        std::string out;
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            char q = raw.front();
            for (std::size_t i = 1; i < raw.size() && raw[i] != q; ++i) {
                if (q == '"' && raw[i] == '\\' && i + 1 < raw.size()) ++i;
                out += raw[i];
            }
        } else {
            out = std::string(raw);
        }
        return out;
    }
    return std::nullopt;
}

std::optional<std::string> non_empty_env(const std::function<std::optional<std::string>(const char*)>& env,
                                         const char* lower, const char* upper) {
    for (const char* name : {lower, upper}) {
        auto v = env(name);
        if (v) {
            std::string t(trim_ws(*v));
            if (!t.empty()) return t;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string proxy_server_from_env(const std::function<std::optional<std::string>(const char*)>& env) {
    auto http = non_empty_env(env, "http_proxy", "HTTP_PROXY");
    auto https = non_empty_env(env, "https_proxy", "HTTPS_PROXY");
    auto all = non_empty_env(env, "all_proxy", "ALL_PROXY");
    // A ";" would split the list itself.
    auto usable = [](const std::optional<std::string>& v) { return v && v->find(';') == std::string::npos; };

    std::string out;
    auto add = [&](std::string_view key, std::string_view value) {
        if (!out.empty()) out += ';';
        out += key;
        out += '=';
        out += value;
    };
    if (usable(http)) add("http", *http);
    if (usable(https)) add("https", *https);
    if (usable(all)) {
        std::string_view v = *all;
        auto scheme_end = v.find("://");
        std::string_view scheme = scheme_end == std::string_view::npos ? std::string_view() : v.substr(0, scheme_end);
        if (ascii_iequals(scheme, "socks5") || ascii_iequals(scheme, "socks5h") || ascii_iequals(scheme, "socks")) {
            add("socks", v.substr(scheme_end + 3));
        } else if (scheme.empty() || ascii_iequals(scheme, "http")) {
            if (!usable(http) && !usable(https)) add("http", v);
        }
    }
    return out;
}

LinuxRegistry::LinuxRegistry() : LinuxRegistry(LinuxRegistryOptions{}) {}

LinuxRegistry::LinuxRegistry(LinuxRegistryOptions options) : options_(std::move(options)) {}

std::optional<std::string> LinuxRegistry::env(const char* name) const {
    if (options_.env) return options_.env(name);
    return env_var(name);
}

std::optional<RegistryValue> LinuxRegistry::get(Hive hive, std::string_view key, std::string_view name) const {
    std::string_view path = key;
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (hive == Hive::CurrentUser && ascii_iequals(path, kInternetSettings)) return internet_settings(name);
    if (hive == Hive::LocalMachine && ascii_iequals(path, kWindowsVersion)) return os_version(name);
    return steam_value(hive, key, name);
}

std::optional<RegistryValue> LinuxRegistry::internet_settings(std::string_view name) const {
    auto getter = [this](const char* n) { return env(n); };
    if (ascii_iequals(name, "ProxyServer")) {
        std::string server = proxy_server_from_env(getter);
        if (server.empty()) return std::nullopt;
        return RegistryValue{std::move(server)};
    }
    if (ascii_iequals(name, "ProxyEnable")) {
        return RegistryValue{std::uint32_t{proxy_server_from_env(getter).empty() ? 0u : 1u}};
    }
    if (ascii_iequals(name, "ProxyOverride")) {
        auto no_proxy = non_empty_env(getter, "no_proxy", "NO_PROXY");
        if (!no_proxy) return std::nullopt;
        std::string out;
        std::string_view rest = *no_proxy;
        while (true) {
            auto comma = rest.find(',');
            std::string_view entry = trim_ws(rest.substr(0, comma));
            if (!entry.empty()) {
                if (!out.empty()) out += ';';
                out += entry;
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return RegistryValue{std::move(out)};
    }
    return std::nullopt;
}

std::optional<RegistryValue> LinuxRegistry::os_version(std::string_view name) const {
    std::optional<std::string> text;
    if (options_.os_release) {
        text = read_file(*options_.os_release);
    } else {
        text = read_file("/etc/os-release");
        if (!text) text = read_file("/usr/lib/os-release");
    }
    if (!text) return std::nullopt;
    std::optional<std::string> value;
    if (ascii_iequals(name, "ProductName")) {
        value = os_release_field(*text, "PRETTY_NAME");
        if (!value) value = os_release_field(*text, "NAME");
    } else if (ascii_iequals(name, "DisplayVersion")) {
        value = os_release_field(*text, "VERSION");
        if (!value) value = os_release_field(*text, "VERSION_ID");
    } else if (ascii_iequals(name, "CurrentBuild")) {
        value = os_release_field(*text, "BUILD_ID");
        if (!value) value = os_release_field(*text, "VERSION_ID");
    }
    if (!value || value->empty()) return std::nullopt;
    return RegistryValue{std::move(*value)};
}

std::optional<RegistryValue> LinuxRegistry::steam_value(Hive hive, std::string_view key, std::string_view name) const {
    std::filesystem::path path;
    if (options_.steam_registry) {
        path = *options_.steam_registry;
    } else {
        auto home = env("HOME");
        if (!home || home->empty()) return std::nullopt;
        path = std::filesystem::path(*home) / ".steam" / "registry.vdf";
    }
    auto text = read_file(path);
    if (!text || !utf8_valid(*text)) return std::nullopt;
    auto root = KvReader(*text).read();
    if (!root) return std::nullopt;

    const KvNode* node = root->child("Registry");
    if (node) node = node->child(hive == Hive::CurrentUser ? "HKCU" : "HKLM");
    for (std::string_view part : split_key(key)) {
        if (!node || !node->block) return std::nullopt;
        node = node->child(part);
    }
    if (!node || !node->block) return std::nullopt;
    const KvNode* leaf = node->child(name);
    if (!leaf || leaf->block) return std::nullopt;
    if (is_dword_name(name)) {
        auto v = parse_integer<std::uint32_t>(leaf->value);
        if (!v) return std::nullopt;
        return RegistryValue{*v};
    }
    return RegistryValue{leaf->value};
}

}  // namespace qivo::platform
