#pragma once
// The crash report: when a thread fails, one report to the maker's
// usage-report service (at most one a minute, only while usage reports are
// on), before the failure goes on to the hook that was in place before.
#include <memory>
#include <string>

#include "core/panic.hpp"

namespace qivo::app {

class App;

// Puts the crash report in front of the current failure hook. Does nothing
// when usage reports are off at this moment: the run then has no crash
// reports.
void install_panic_hook(App& app);

}  // namespace qivo::app
