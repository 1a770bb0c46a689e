#pragma once
// The embedded front end: the files under web/, compressed with brotli at
// build time into the executable. The web views load them through the
// program's own URI scheme; local browsers get them from the HTTP server.
#include <cstddef>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "platform/page_assets.hpp"

namespace qivo::web {

struct EmbeddedAsset {
    std::string_view path;  // relative to web/, with '/'
    std::span<const unsigned char> brotli;
    std::size_t size = 0;  // uncompressed
};

// Every embedded file (the table is generated at build time).
std::span<const EmbeddedAsset> embedded_assets();

// The scheme and origin the pages load from, the served file's record and
// the page address of a window's url belong to the shell, which serves the
// pages; the front end's code names them here as well.
using platform::kAssetOrigin;
using platform::kAssetScheme;
using platform::page_address;
using platform::ServedAsset;

// The file at `path` ("index.html", "/app.js"; "" and "/" mean
// "index.html"; a query or fragment is ignored), decompressed, with its
// content type. Fails with "asset not found: <path>" for any other name.
Result<ServedAsset> serve_embedded_asset(std::string_view path);

// The content type for a file name, by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace qivo::web
