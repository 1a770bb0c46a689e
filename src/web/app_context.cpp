/*
 * Assembles the context the shell starts from: one main window, the page policy, the updater data,
 * the embedded front end and an icon drawn pixel by pixel in code.
 */
#include "web/app_context.hpp"

#include <cmath>

namespace qivo::web {

namespace {

// The 32x32 program icon: an orange ring with a tail, on transparency.
platform::Icon make_icon() {
    constexpr std::uint32_t n = 32;
    platform::Icon icon;
    icon.width = n;
    icon.height = n;
    // Zero alpha everywhere, so pixels that the loop does not paint stay transparent.
    icon.rgba.assign(n * n * 4, 0);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            // Distance from the pixel to the ring's centre: x 15, y 5 gives 0 and -10, so r is 10
            // and lies on the ring.
            double dx = x + 0.5 - 15.5, dy = y + 0.5 - 15.5;
            double r = std::sqrt(dx * dx + dy * dy);
            bool ring = r >= 9.0 && r <= 13.5;
            // A diagonal band two pixels to either side of x = y: (24, 26) belongs to it, (24, 27)
            // does not.
            bool tail = x >= 18 && y >= 18 && std::abs(static_cast<double>(x) - static_cast<double>(y)) <= 2.0 && x <= 29;
            if (ring || tail) {
                // Rows follow each other with four bytes per pixel, so x 2, y 1 starts at byte
                // 136.
                auto* p = &icon.rgba[(y * n + x) * 4];
                p[0] = 0xff;
                p[1] = 0x7a;
                p[2] = 0x1a;
                p[3] = 0xff;
            }
        }
    }
    return icon;
}

}  // namespace

Result<AppContext> generate_context() {
    AppContext ctx;
    ctx.name = std::string(kAppName);
    ctx.version = QIVO_VERSION;
    ctx.identifier = std::string(kAppIdentifier);

    platform::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Qivo";
    main.size = {1280, 800};
    main.visible = true;
    ctx.windows.push_back(main);

    // The pages talk only to the program itself; pictures and media may come
    // from the web.
    ctx.content_security_policy =
        "default-src 'self'; img-src 'self' data: https:; media-src 'self' https:; "
        "connect-src 'self' http://127.0.0.1:* ws://127.0.0.1:*; style-src 'self' 'unsafe-inline'";
    ctx.updater.endpoints = {std::string(kUpdateFeedUrl)};
    ctx.updater.public_key = std::string(kUpdatePublicKey);
    ctx.default_window_icon = make_icon();
    ctx.assets = embedded_assets();
    return ctx;
}

}  // namespace qivo::web
