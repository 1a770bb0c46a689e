#include "core/panic.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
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

std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_terminating{false};

[[noreturn]] void report_and_terminate() {
    // Only the first failure is reported: a second one (another thread, or
    // the hook itself failing) goes straight on to the end.
    if (!g_terminating.exchange(true)) {
        const char* thread = ::syscall(SYS_gettid) == ::getpid() ? "main" : "<unnamed>";
        std::string message = "terminate called without an active exception";
        std::source_location where = std::source_location::current();
        if (auto error = std::current_exception()) {
            try {
                std::rethrow_exception(error);
            } catch (const PanicError& e) {
                message = e.what();
                where = e.where();
            } catch (const std::exception& e) {
                message = e.what();
            } catch (...) {
                message = "unknown exception";
            }
        }
        report_panic(thread, message, where);
    }
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

}  // namespace

void install_terminate_report() {
    static std::once_flag once;
    std::call_once(once, [] { g_previous_terminate = std::set_terminate(report_and_terminate); });
}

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
