#pragma once
// Every thread body runs guarded: an exception that escapes it ends only that
// thread and is handed to the process-wide failure hook. The default hook
// writes the failure to standard error; the crash report puts itself in
// front of it at start-up.
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qivo {

// One failure as the hook sees it.
struct PanicInfo {
    std::string_view thread;
    // The failure's own text; empty when it carries none.
    std::string_view message;
    // Where it happened: the throw site of a PanicError, else the place that
    // started the guarded body.
    std::source_location location;

    // "panicked at <file>:<line>:<column>", then ":\n<message>" when there
    // is a message. The build names files from the project's root.
    std::string description() const;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Thrown where a broken internal assumption must end the thread; carries
// its source location.
class PanicError : public std::runtime_error {
public:
    explicit PanicError(const std::string& message, std::source_location where = std::source_location::current())
        : std::runtime_error(message), where_(where) {}
    const std::source_location& where() const noexcept { return where_; }

private:
    std::source_location where_;
};

// The hook in place at start: one line "Qivo panic: thread '<name>' <description>"
// on standard error.
void default_panic_hook(const PanicInfo& info);

// Installs `hook` and returns the one it replaces (the default hook until
// something else was installed). A null hook puts the default back.
PanicHook replace_panic_hook(PanicHook hook);

// Installs `hook` in front of the current one, which it receives with each
// failure to pass it on.
void chain_panic_hook(std::function<void(const PanicInfo&, const PanicHook& previous)> hook);

// Hands a failure to the current hook. A hook that throws is ignored.
void report_panic(const PanicInfo& info);
void report_panic(std::string_view thread, std::string_view message,
                  std::source_location where = std::source_location::current());

// Puts a handler in front of std::terminate (an exception escaping a thread
// that is not guarded, a noexcept function that throws, a direct call): it
// hands the failure to the current hook as a caught one is, then ends the
// process as the handler it replaced does (abort). Installing twice is one
// install.
void install_terminate_report();

// Runs `body`, catching anything it throws and reporting it; `where` stands
// for the failure's location unless a PanicError carries its own. Returns
// false when the body failed.
bool run_guarded(std::string_view thread, const std::function<void()>& body,
                 std::source_location where = std::source_location::current());

}  // namespace qivo
