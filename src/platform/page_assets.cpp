#include "platform/page_assets.hpp"

namespace qivo::platform {

std::string page_address(std::string_view url) {
    if (url.starts_with("http://") || url.starts_with("https://") || url.starts_with(kAssetOrigin)) return std::string(url);
    while (url.starts_with('/')) url.remove_prefix(1);
    return std::string(kAssetOrigin) + "/" + std::string(url);
}

bool is_program_page(std::string_view address) {
    return address.starts_with(kAssetOrigin) && address.substr(kAssetOrigin.size()).starts_with('/');
}

}  // namespace qivo::platform
