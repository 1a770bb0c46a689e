#pragma once
// The desktop shell on Linux: GTK 3 windows holding WebKitGTK web views, an
// indicator icon in the notification area, the system's default handlers
// for links and folders. The toolkit's headers stay in the shell's own
// sources.
//
// The event loop runs on the thread that made the shell (the main thread).
// Every operation may be called from any thread: from another thread it is
// carried out on the event loop, and a query waits for its answer; once the
// loop has ended such a call fails at once instead of waiting.
//
// Pages call the program with `qivo.invoke(name, args)`, which gives a
// promise settled by the command's one answer, and hear the program's events
// through `qivo.listen(event, callback)`. The settings store's commands
// ("store_get", "store_set", "store_delete", "store_save", see
// settings_store.hpp) are the shell's own; every other call is handed to the
// command handler. Calls run on worker threads, so a slow command never
// holds the windows;
// answers and events go back to the pages on the event loop. Only pages of
// the program's own origin (the embedded front end) get the bridge and can
// call commands; an answer goes back only to the page load that made the
// call. A window's page never leaves the origin the program pointed the
// window at: a link to the web opens in the system's browser, any other way
// out is refused, and no page opens a window.
//
// Window styles that belong to another system are kept as values and carried
// out by their nearest equivalent: an input shape that lets the pointer pass
// through, no focus, no task-bar entry. The display affinity is kept as a
// value only: captures here read the game window's own contents, in which
// the program's windows never appear.
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/page_assets.hpp"
#include "platform/shell.hpp"

namespace qivo::platform {

// A desktop shell on the display, or the reason there is none (no display
// can be opened). With `trace` on, window loads, command calls, answers and
// the tray are written to standard error as "[shell] <what>". The web views
// load the program's own pages (under kAssetOrigin) through `assets`. Every
// page runs `page_script`, when given, right after the bridge and before its
// own scripts (the program gives none; tests drive the real page with it).
Result<std::unique_ptr<Shell>> make_gtk_shell(std::string identifier, bool trace, AssetLookup assets,
                                              std::string page_script = {});

}  // namespace qivo::platform
