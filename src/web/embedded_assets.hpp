#pragma once
// The embedded front end: the files under web/, compressed with brotli at
// build time into the executable. The web views load them through the
// program's own URI scheme; local browsers get them from the HTTP server.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qivo::web {

struct EmbeddedAsset {
    std::string_view path;  // relative to web/, with '/'
    std::span<const unsigned char> brotli;
    std::size_t size = 0;  // uncompressed
};

// Every embedded file (the table is generated at build time).
std::span<const EmbeddedAsset> embedded_assets();

// The URI scheme and host the web views load the front end from:
// "qivo://app/index.html".
inline constexpr std::string_view kAssetScheme = "qivo";
inline constexpr std::string_view kAssetOrigin = "qivo://app";

struct ServedAsset {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

// The file at `path` ("index.html", "/app.js"; "" and "/" mean
// "index.html"; a query or fragment is ignored), decompressed, with its
// content type. Fails with "asset not found: <path>" for any other name.
Result<ServedAsset> serve_embedded_asset(std::string_view path);

// The content type for a file name, by its extension.
std::string_view content_type_for(std::string_view path);

// The page address of a window's url: a page of the front end
// ("index.html") under the asset origin; an http(s) address as it is.
std::string page_address(std::string_view url);

}  // namespace qivo::web
