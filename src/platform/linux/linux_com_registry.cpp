#include "platform/linux/linux_com_registry.hpp"

#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/unicode.hpp"

namespace qivo::platform {

namespace {

nlohmann::json read_classes(const std::filesystem::path& file) {
    auto bytes = read_file_bytes(file);
    if (!bytes) return nlohmann::json::object();
    auto doc = nlohmann::json::parse(*bytes, nullptr, false);
    return doc.is_object() ? doc : nlohmann::json::object();
}

}  // namespace

std::optional<std::u16string> LinuxComRegistry::default_value(std::string_view key) const {
    const auto classes = read_classes(file_);
    const std::string wanted = fold_registry_key(key);
    for (const auto& [name, value] : classes.items())
        if (fold_registry_key(name) == wanted && value.is_string()) return utf8_to_utf16(value.get<std::string>());
    return std::nullopt;
}

Status LinuxComRegistry::set_default_value(std::string_view key, std::string_view value) {
    auto classes = read_classes(file_);
    const std::string wanted = fold_registry_key(key);
    for (auto it = classes.begin(); it != classes.end();) {
        if (fold_registry_key(it.key()) == wanted)
            it = classes.erase(it);
        else
            ++it;
    }
    classes[std::string(key)] = std::string(value);
    return write_file_atomically(file_, classes.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace qivo::platform
