#pragma once
// Every thread body runs guarded: an exception that escapes it ends only that
// thread and is reported through the process-wide panic hook (the crash
// report installs itself there).
#include <functional>
#include <string>
#include <string_view>

namespace qivo {

// Called with the thread's name and the failure's text.
using PanicHook = std::function<void(std::string_view thread, std::string_view message)>;

// Replaces the hook; the default writes one line to standard error.
void set_panic_hook(PanicHook hook);
void report_panic(std::string_view thread, std::string_view message);

// Runs `body`, catching anything it throws and reporting it. Returns false
// when the body failed.
bool run_guarded(std::string_view thread, const std::function<void()>& body);

}  // namespace qivo
