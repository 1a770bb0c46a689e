// The front end embedded in the executable: each file of the bundle, and the
// lens pages of web/, come back byte for byte with their content type;
// nothing else is served, neither the sources nor the npm packages.
#include "web/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "web/app_context.hpp"
#include "support/build_paths.hpp"

namespace qivo::web {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings untranslated, which a byte for byte comparison needs. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The expected bytes are read from these folders when the test runs, so a bundle that changed
// after it was embedded makes the comparisons fail.
const fs::path kDist = QIVO_WEB_DIST;
const fs::path kWeb = fs::path(QIVO_SOURCE_DIR) / "web";

TEST(EmbeddedAssets, EveryFileOfTheBundleAndTheLensPagesComeBackAsTheyAre) {
    // The lens pages are listed by hand because the walk below covers only kDist.
    std::vector<std::pair<std::string, fs::path>> expected = {{"lens.html", kWeb / "lens.html"},
                                                              {"lens-view.html", kWeb / "lens-view.html"}};
    // Names are relative to kDist with forward slashes on every platform, so obs.js in the assets
    // folder is looked up as "assets/obs.js".
    for (const auto& entry : fs::recursive_directory_iterator(kDist))
        if (entry.is_regular_file())
            expected.emplace_back(fs::relative(entry.path(), kDist).generic_string(), entry.path());
    for (const auto& [name, path] : expected) {
        SCOPED_TRACE(name);
        auto asset = serve_embedded_asset(name);
        ASSERT_TRUE(asset) << asset.error();
        EXPECT_EQ(asset->bytes, file_bytes(path));
    }
    // The loop shows that each expected file is served; the equal count then shows that the table
    // holds nothing beyond them. A new page embedded from outside kDist has to be added to the
    // list above.
    EXPECT_EQ(embedded_assets().size(), expected.size());
    // The pages the program serves by name are there.
    for (const char* page : {"index.html", "app.js", "style.css", "obs.html", "deck-client.html",
                             "assets/obs.js", "assets/deck-client.js", "assets/gif_front.js", "assets/giphy_layer.js"})
        EXPECT_TRUE(serve_embedded_asset(page)) << page;
    for (const char* source : {"package.json", "src/bridge.ts", "node_modules/preact/package.json", "build.mjs"})
        EXPECT_FALSE(serve_embedded_asset(source)) << source;
}

TEST(EmbeddedAssets, PathsAndContentTypes) {
    struct Case {
        std::string path;
        std::string served;  // the file it must be, or "" for not found
        std::string type;
    };
    // An empty path or a lone slash means index.html, leading slashes are dropped, and a query or
    // fragment is cut off: "/index.html?from=tray#top" finds "index.html". Case matters, so
    // "INDEX.HTML" is not found.
    const std::vector<Case> cases = {
        {"", "index.html", "text/html; charset=utf-8"},
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/index.html?from=tray#top", "index.html", "text/html; charset=utf-8"},
        {"app.js", "app.js", "text/javascript; charset=utf-8"},
        {"//style.css", "style.css", "text/css; charset=utf-8"},
        {"icon.svg", "icon.svg", "image/svg+xml"},
        {"../web/index.html", "", ""},
        {"/etc/passwd", "", ""},
        {"INDEX.HTML", "", ""},
        {"missing.png", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto asset = serve_embedded_asset(c.path);
        if (c.served.empty()) {
            ASSERT_FALSE(asset);
            // Only the start of the message is fixed; what follows it may change freely.
            EXPECT_TRUE(asset.error().starts_with("asset not found: ")) << asset.error();
            continue;
        }
        ASSERT_TRUE(asset) << asset.error();
        EXPECT_EQ(asset->bytes, file_bytes(kDist / c.served));
        EXPECT_EQ(asset->content_type, c.type);
    }
    EXPECT_EQ(content_type_for("font.woff2"), "font/woff2");
    // An extension without a known type falls back to plain bytes.
    EXPECT_EQ(content_type_for("blob.bin"), "application/octet-stream");
}

TEST(EmbeddedAssets, WindowPagesLoadFromTheProgramsOwnOrigin) {
    EXPECT_EQ(page_address("index.html"), "qivo://app/index.html");
    EXPECT_EQ(page_address("/index.html"), "qivo://app/index.html");
    // An address that already has a scheme passes through unchanged.
    EXPECT_EQ(page_address("https://example.com/x"), "https://example.com/x");
    auto ctx = generate_context();
    ASSERT_TRUE(ctx);
    // Calling front() on an empty vector is undefined, so this must stop the test first.
    ASSERT_FALSE(ctx->windows.empty());
    EXPECT_EQ(ctx->windows.front().label, "main");
    EXPECT_TRUE(serve_embedded_asset(ctx->windows.front().url)) << "the main window's page is not embedded";
    // Only the counts are compared here, not names or bytes.
    EXPECT_EQ(ctx->assets.size(), embedded_assets().size());
}

}  // namespace
}  // namespace qivo::web
