/*
 * Looks up front-end files in the table generated at build time and decompresses the requested one
 * into a fresh buffer on each call, with a content type chosen by extension.
 */
#include "web/embedded_assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace qivo::web {

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    // The comparison is case-sensitive, and names with an unlisted ending get the generic binary
    // type below.
    for (const auto& [ext, type] : kTypes)
        if (path.ends_with(ext)) return type;
    return "application/octet-stream";
}

Result<ServedAsset> serve_embedded_asset(std::string_view path) {
    std::string_view name = path;
    // The query goes first, then the leading slashes: "/app.js?v=2" becomes "app.js", and "/?v=2"
    // becomes empty and so means the main page.
    if (auto cut = name.find_first_of("?#"); cut != std::string_view::npos) name = name.substr(0, cut);
    while (name.starts_with('/')) name.remove_prefix(1);
    if (name.empty()) name = "index.html";
    for (const auto& asset : embedded_assets()) {
        if (asset.path != name) continue;
        ServedAsset out;
        out.bytes.resize(asset.size);
        // Goes in as the buffer's capacity and comes back as the number of bytes written. It must
        // equal the recorded size, so output that ends short counts as a failure too.
        std::size_t size = out.bytes.size();
        if (BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size, out.bytes.data()) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            size != asset.size)
            return fail("asset could not be decompressed: " + std::string(name));
        out.content_type = std::string(content_type_for(name));
        return out;
    }
    return fail("asset not found: " + std::string(name));
}

}  // namespace qivo::web
