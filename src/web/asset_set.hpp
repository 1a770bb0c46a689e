#pragma once
// The front-end files that the local server hands to browsers: the
// embedded set unless another one is registered in the application's state
// registry (tests register one held in memory).
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "web/embedded_assets.hpp"

namespace qivo::web {

class AssetSet {
public:
    virtual ~AssetSet() = default;
    // The file at exactly this relative name ("obs.html", "assets/x.js");
    // none when there is no such file.
    virtual std::optional<ServedAsset> find(std::string_view name) const = 0;
};

// The files built into the program.
class EmbeddedAssetSet final : public AssetSet {
public:
    std::optional<ServedAsset> find(std::string_view name) const override;
};

// Files held in memory, by name.
class MemoryAssetSet final : public AssetSet {
public:
    void add(std::string name, std::string bytes, std::string content_type);
    std::optional<ServedAsset> find(std::string_view name) const override;

private:
    std::map<std::string, ServedAsset, std::less<>> files_;
};

}  // namespace qivo::web
