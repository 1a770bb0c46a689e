#include "platform/com_registry.hpp"

namespace qivo::platform {

std::string fold_registry_key(std::string_view key) {
    std::string out(key);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::u16string> HeadlessComRegistry::default_value(std::string_view key) const {
    std::lock_guard lock(mu_);
    auto it = values_.find(fold_registry_key(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void HeadlessComRegistry::set(std::string_view key, std::u16string value) {
    std::lock_guard lock(mu_);
    values_[fold_registry_key(key)] = std::move(value);
}

void HeadlessComRegistry::remove(std::string_view key) {
    std::lock_guard lock(mu_);
    values_.erase(fold_registry_key(key));
}

}  // namespace qivo::platform
