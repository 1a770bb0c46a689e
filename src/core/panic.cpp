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
    static PanicHook hook = default_panic_hook;
    return hook;
}

}  // namespace

std::string PanicInfo::description() const {
    std::string out = "panicked at ";
    out += location.file_name();
    out += ':';
    out += std::to_string(location.line());
    out += ':';
    out += std::to_string(location.column());
    if (!message.empty()) {
        out += ":\n";
        out += message;
    }
    return out;
}

void default_panic_hook(const PanicInfo& info) {
    std::string line = "thread '";
    line += info.thread;
    line += "' ";
    line += info.description();
    diag("panic", line);
}

PanicHook replace_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    PanicHook previous = std::move(hook_slot());
    hook_slot() = hook ? std::move(hook) : PanicHook(default_panic_hook);
    return previous;
}

void chain_panic_hook(std::function<void(const PanicInfo&, const PanicHook& previous)> hook) {
    std::lock_guard lock(hook_mutex());
    PanicHook previous = hook_slot();
    hook_slot() = [hook = std::move(hook), previous = std::move(previous)](const PanicInfo& info) {
        hook(info, previous);
    };
}

void report_panic(const PanicInfo& info) {
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    try {
        hook(info);
    } catch (...) {
        // A failing reporter must not take the thread's unwinding with it.
    }
}

void report_panic(std::string_view thread, std::string_view message, std::source_location where) {
    report_panic(PanicInfo{thread, message, where});
}

bool run_guarded(std::string_view thread, const std::function<void()>& body, std::source_location where) {
    try {
        body();
        return true;
    } catch (const PanicError& e) {
        report_panic(thread, e.what(), e.where());
    } catch (const std::exception& e) {
        report_panic(thread, e.what(), where);
    } catch (...) {
        report_panic(thread, "unknown exception", where);
    }
    return false;
}

}  // namespace qivo
