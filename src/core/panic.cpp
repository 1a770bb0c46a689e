#include "core/panic.hpp"

#include <exception>
#include <mutex>

#include "core/diag.hpp"

namespace qivo {

namespace {
std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}
PanicHook& hook_slot() {
    static PanicHook hook;
    return hook;
}
}  // namespace

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(hook);
}

void report_panic(std::string_view thread, std::string_view message) {
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    std::string line = "thread '";
    line += thread;
    line += "' panicked: ";
    line += message;
    diag("panic", line);
    if (hook) {
        try {
            hook(thread, message);
        } catch (...) {
            // A failing reporter must not take the thread's unwinding with it.
        }
    }
}

bool run_guarded(std::string_view thread, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        report_panic(thread, e.what());
    } catch (...) {
        report_panic(thread, "unknown exception");
    }
    return false;
}

}  // namespace qivo
