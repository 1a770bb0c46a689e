#include "web/asset_set.hpp"

namespace qivo::web {

std::optional<ServedAsset> EmbeddedAssetSet::find(std::string_view name) const {
    // The embedded look-up reads "" as the main page and cuts a query; a
    // name reaching here is a plain file name, so neither applies.
    if (name.empty() || name.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    auto asset = serve_embedded_asset(name);
    if (!asset) return std::nullopt;
    return std::move(*asset);
}

void MemoryAssetSet::add(std::string name, std::string bytes, std::string content_type) {
    files_[std::move(name)] = ServedAsset{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::move(content_type)};
}

std::optional<ServedAsset> MemoryAssetSet::find(std::string_view name) const {
    auto it = files_.find(name);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

}  // namespace qivo::web
