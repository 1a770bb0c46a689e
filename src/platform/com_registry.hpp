#pragma once
// The registry's classes root (HKEY_CLASSES_ROOT), where COM in-process
// servers are registered: the program reads the default value of a class's
// key to learn which library is registered for it. Values are UTF-16 units
// as the registry keeps them. On Linux the classes live in a file of the
// data folder (linux/linux_com_registry.hpp); the headless form answers from
// a table a test fills.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qivo::platform {

class ComRegistry {
public:
    virtual ~ComRegistry() = default;
    // The default (unnamed) text value of `key` (backslash-separated,
    // compared without regard to ASCII case), or nothing.
    virtual std::optional<std::u16string> default_value(std::string_view key) const = 0;
};

class HeadlessComRegistry final : public ComRegistry {
public:
    std::optional<std::u16string> default_value(std::string_view key) const override;
    void set(std::string_view key, std::u16string value);
    void remove(std::string_view key);

private:
    mutable std::mutex mu_;
    std::map<std::string, std::u16string> values_;
};

// `key` with ASCII letters in lower case, as both forms compare keys.
std::string fold_registry_key(std::string_view key);

}  // namespace qivo::platform
