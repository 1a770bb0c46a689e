#pragma once
// The desktop application role: prepares the web-view environment,
// registers the shell facilities, builds the application context on a
// thread with an 8 MiB stack, and runs the event loop until the user quits.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/shell.hpp"
#include "web/app_context.hpp"

namespace qivo::program {

inline constexpr const char* kWebviewArgsVar = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr std::string_view kWebviewArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --use-fake-ui-for-media-stream";

// Sets the web-view arguments when the variable is absent; a present value,
// even an empty one, is kept.
void prepare_webview_environment();

// Runs `generate` on a new thread with an 8 MiB stack and waits for it. The
// outer failure means the thread could not be created.
Result<Result<web::AppContext>> build_context_on_large_stack(const std::function<Result<web::AppContext>()>& generate);

// Whether a display server is reachable.
bool display_available();

struct RunOptions {
    std::vector<std::string> args;
    std::function<Result<web::AppContext>()> generate_context = web::generate_context;
    // Makes the desktop shell when a display is present (identifier, trace);
    // without one, or when it fails, the program runs headless.
    std::function<Result<std::unique_ptr<platform::Shell>>(std::string, bool)> make_desktop_shell;
};

// Never returns: the process ends with the event loop's exit code (0 on
// quit), 101 when the context cannot be built.
[[noreturn]] void run(RunOptions options);

}  // namespace qivo::program
