/*
 * Adds typed reads on top of the virtual get(), and keeps an in-memory table whose reads and
 * writes fold names alike and share one mutex.
 */
#include "platform/registry.hpp"

namespace qivo::platform {

std::optional<std::string> Registry::get_string(Hive hive, std::string_view key, std::string_view name) const {
    auto v = get(hive, key, name);
    if (!v) return std::nullopt;
    // A number stored under this name gives nothing, just as a missing value does; it is not
    // turned into text.
    if (auto* s = std::get_if<std::string>(&*v)) return *s;
    return std::nullopt;
}

std::optional<std::uint32_t> Registry::get_dword(Hive hive, std::string_view key, std::string_view name) const {
    auto v = get(hive, key, name);
    if (!v) return std::nullopt;
    if (auto* d = std::get_if<std::uint32_t>(&*v)) return *d;
    return std::nullopt;
}

// Lowers only A to Z, so "Steam" becomes "steam" while the bytes of non-ASCII UTF-8 letters stay
// as they are, whatever the locale.
std::string HeadlessRegistry::fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<RegistryValue> HeadlessRegistry::get(Hive hive, std::string_view key, std::string_view name) const {
    std::lock_guard lock(mu_);
    auto it = values_.find({hive, fold(key), fold(name)});
    if (it == values_.end()) return std::nullopt;
    // Copied while the lock is held, so a later set() cannot change what the caller got.
    return it->second;
}

void HeadlessRegistry::set(Hive hive, std::string_view key, std::string_view name, RegistryValue value) {
    std::lock_guard lock(mu_);
    values_[{hive, fold(key), fold(name)}] = std::move(value);
}

void HeadlessRegistry::remove(Hive hive, std::string_view key, std::string_view name) {
    std::lock_guard lock(mu_);
    values_.erase({hive, fold(key), fold(name)});
}

}  // namespace qivo::platform
