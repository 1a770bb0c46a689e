#include "streaming/config/relay_bases.hpp"

#include "app/remote_config.hpp"

namespace qivo::streaming::config {

std::vector<std::string> relay_bases(std::string_view key, std::string_view default_base,
                                     std::string_view fallback_base) {
    std::vector<std::string> out;
    if (auto v = app::runtime_key(key, default_base)) {
        std::string_view base = *v;
        while (!base.empty() && base.back() == '/') base.remove_suffix(1);
        if (!base.empty()) out.emplace_back(base);
    }
    if (out.empty() || out.front() != fallback_base) out.emplace_back(fallback_base);
    return out;
}

}  // namespace qivo::streaming::config
