#pragma once
// The classes root on Linux, where nothing registers COM servers: a JSON
// object in one file of the data folder, {"<key>": "<default value>"}, that
// a user or a test writes (0600). A missing or unreadable file, or a key
// without a text value, reads as nothing.
#include <filesystem>

#include "core/result.hpp"
#include "platform/com_registry.hpp"

namespace qivo::platform {

inline constexpr std::string_view kComRegistryFile = "com_registry.json";

class LinuxComRegistry final : public ComRegistry {
public:
    explicit LinuxComRegistry(std::filesystem::path file) : file_(std::move(file)) {}
    std::optional<std::u16string> default_value(std::string_view key) const override;
    // Writes `value` (UTF-8) as the default value of `key`, keeping the
    // file's other keys; the file is written whole, 0600.
    Status set_default_value(std::string_view key, std::string_view value);

private:
    std::filesystem::path file_;
};

}  // namespace qivo::platform
