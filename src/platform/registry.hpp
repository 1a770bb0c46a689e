#pragma once
// Registry values the program reads: the Steam folder and the active Steam
// user (under the current user's "Software\Valve\Steam"), the system proxy
// (the current user's Internet Settings) and the OS build (the local
// machine's "SOFTWARE\Microsoft\Windows NT\CurrentVersion"). On Linux the
// values come from their real analogues; the headless form answers from a
// table a test fills.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace qivo::platform {

enum class Hive { CurrentUser, LocalMachine };

// A registry value: text (REG_SZ / REG_EXPAND_SZ) or a 32-bit number (REG_DWORD).
using RegistryValue = std::variant<std::string, std::uint32_t>;

class Registry {
public:
    virtual ~Registry() = default;
    // The value `name` under `key` (backslash-separated, compared without
    // regard to ASCII case as the registry does), or nothing.
    virtual std::optional<RegistryValue> get(Hive hive, std::string_view key, std::string_view name) const = 0;

    std::optional<std::string> get_string(Hive hive, std::string_view key, std::string_view name) const;
    std::optional<std::uint32_t> get_dword(Hive hive, std::string_view key, std::string_view name) const;
};

class HeadlessRegistry final : public Registry {
public:
    std::optional<RegistryValue> get(Hive hive, std::string_view key, std::string_view name) const override;
    void set(Hive hive, std::string_view key, std::string_view name, RegistryValue value);
    void remove(Hive hive, std::string_view key, std::string_view name);

private:
    static std::string fold(std::string_view s);
    mutable std::mutex mu_;
    std::map<std::tuple<Hive, std::string, std::string>, RegistryValue> values_;
};

}  // namespace qivo::platform
