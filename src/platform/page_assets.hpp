#pragma once
// The program's own pages as a shell serves them to its web views: the URI
// scheme and origin they load from, the page address of a window's url, and
// the lookup a shell reads the files through (the program hands it the
// embedded front end).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qivo::platform {

// The URI scheme and host the web views load the front end from:
// "qivo://app/index.html".
inline constexpr std::string_view kAssetScheme = "qivo";
inline constexpr std::string_view kAssetOrigin = "qivo://app";

// One file of the pages, decompressed, with its content type.
struct ServedAsset {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

// The file at a path under the origin ("/index.html", "/app.js?v=1"), or the
// reason there is none.
using AssetLookup = std::function<Result<ServedAsset>(std::string_view path)>;

// The page address of a window's url: a page of the front end
// ("index.html") under the asset origin; an http(s) address as it is.
std::string page_address(std::string_view url);

// Whether `address` (a page address, as a web view shows it) is one of the
// program's own pages: only those get the bridge, calls, answers and events.
bool is_program_page(std::string_view address);

}  // namespace qivo::platform
