#include "program/application.hpp"

#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/window_events.hpp"
#include "program/command_bindings.hpp"
#include "program/lifecycle_hooks.hpp"
#include "core/heap_policy.hpp"
#include "program/setup_hook.hpp"
#include "core/diag.hpp"
#include "core/panic.hpp"
#include "core/text.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/elevated_runner.hpp"
#include "platform/linux/linux_com_registry.hpp"
#include "platform/linux/linux_elevated_runner.hpp"
#include "platform/linux/powershell_host.hpp"
#include "platform/single_instance.hpp"
#include "platform/system_registry.hpp"
#include "stats/match_tracker.hpp"
#include "stats/stats_db.hpp"

namespace qivo::program {

using namespace qivo::app;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

int g_quit_pipe[2] = {-1, -1};
std::atomic<int> g_quit_signals{0};

// The first SIGINT or SIGTERM asks for an orderly quit; a second one, while
// that quit runs, ends the process at once with the usual code of a death by
// that signal.
void on_quit_signal(int sig) {
    if (g_quit_signals.fetch_add(1) > 0) ::_exit(128 + sig);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_quit_pipe[1], &byte, 1);
    errno = saved;
}

// Once the event loop has ended, what is left (workers, reports, requests in
// flight) gets this long to finish; then the process ends without it.
constexpr auto kStopBound = std::chrono::seconds{2};
// When the rest of the stop overruns, the databases are closed anyway in the
// bound's last part, so their journals end checkpointed.
constexpr auto kCloseShare = std::chrono::milliseconds{600};
constexpr auto kCloseMargin = std::chrono::milliseconds{100};

// Closes every database connection the program holds, each once the
// operation using it has ended, waiting until `deadline` at most.
void close_databases(App& app, std::chrono::steady_clock::time_point deadline) {
    if (auto db = app.states().get<stats::StatsDb>()) (void)db->close_by(deadline);
}

[[noreturn]] void stop_within_bound(App& app, int code) {
    const auto deadline = std::chrono::steady_clock::now() + kStopBound;
    std::thread([&app, code, deadline] {
        std::this_thread::sleep_until(deadline - kCloseShare);
        close_databases(app, deadline - kCloseMargin);
        std::this_thread::sleep_until(deadline);
        diag("shutdown", "work still running after " + std::to_string(kStopBound.count()) + " s was abandoned");
        end_process(code);
    }).detach();
    // A match whose final score is still settling is stored first, while
    // the rest of the program can still hear of it.
    if (auto tracker = app.states().get<stats::MatchTracker>()) tracker->finish_held(app);
    app.shutdown();
    close_databases(app, deadline);
    end_process(code);
}

[[noreturn]] void stop_program(std::string_view message) {
    diag_line(message);
    end_process(101);
}

struct ContextJob {
    const std::function<Result<web::AppContext>()>* generate;
    std::optional<Result<web::AppContext>> result;
};

void* context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->result = (*job->generate)();
    } catch (const std::exception& e) {
        job->result = fail(e.what());
    }
    return nullptr;
}

}  // namespace

void prepare_webview_environment() {
    if (std::getenv(kWebviewArgsVar) == nullptr) ::setenv(kWebviewArgsVar, std::string(kWebviewArgs).c_str(), 0);
}

Result<Result<web::AppContext>> build_context_on_large_stack(const std::function<Result<web::AppContext>()>& generate) {
    ContextJob job{&generate, std::nullopt};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return fail("unable to create thread with 8MiB stack");
    pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

bool display_available() {
    auto x = env_var("DISPLAY");
    auto wl = env_var("WAYLAND_DISPLAY");
    return (x && !x->empty()) || (wl && !wl->empty());
}

void run(RunOptions options) {
    return_large_blocks_when_freed();
    // A crash outside every guard is reported like a caught one.
    install_terminate_report();
    prepare_webview_environment();

    // SIGINT and SIGTERM end the program like a quit. Libraries may have
    // started threads of their own before main, so the signals cannot be
    // kept to one thread by a mask: a handler passes them through a pipe to
    // the thread that asks the loop to end.
    if (::pipe2(g_quit_pipe, O_CLOEXEC) != 0) stop_program("error while building application: no quit pipe");
    struct sigaction quit_action {};
    quit_action.sa_handler = on_quit_signal;
    sigemptyset(&quit_action.sa_mask);
    quit_action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &quit_action, nullptr);
    ::sigaction(SIGTERM, &quit_action, nullptr);

    const bool trace = env_var("QIVO_SHELL_TRACE").has_value();
    // The desktop shell when there is a display to show it on; the headless
    // one otherwise.
    std::unique_ptr<platform::Shell> shell;
    std::optional<std::string> desktop_failure;
    if (display_available() && options.make_desktop_shell) {
        auto desktop = options.make_desktop_shell(std::string(web::kAppIdentifier), trace);
        if (desktop) shell = std::move(*desktop);
        else desktop_failure = desktop.error();
    }
    const bool headless = !shell;
    // The program's own run keeps no record of calls and events.
    if (headless)
        shell = std::make_unique<platform::HeadlessShell>(std::string(web::kAppIdentifier), trace, /*record_limit=*/0);

    using platform::Facility;
    for (Facility f : {Facility::SingleInstance, Facility::Updater, Facility::ProcessControl, Facility::Opener,
                       Facility::Store, Facility::GlobalShortcuts, Facility::StartAtLogin})
        shell->register_facility(f);
    shell->set_window_event_handler(
        [s = shell.get()](std::string_view label, platform::WindowEvent& ev) { on_window_event(*s, label, ev); });

    auto context = build_context_on_large_stack(options.generate_context);
    if (!context) stop_program(context.error());
    if (!*context) {
        diag_line("error while running application: the generated context failed during creation: " +
                  context->error());
        end_process(101);
    }
    web::AppContext ctx = std::move(**context);
    shell->set_content_security_policy(ctx.content_security_policy);

    // Single instance: a later start hands over to the running one and ends.
    auto data_dir = shell->app_data_dir();
    if (!data_dir) stop_program("error while building application: " + data_dir.error());
    std::error_code cwd_ec;
    std::string cwd = std::filesystem::current_path(cwd_ec).string();
    platform::Shell* shell_ptr = shell.get();
    auto instance = platform::SingleInstance::acquire(
        *data_dir, options.args, cwd,
        [shell_ptr](std::vector<std::string> args, std::string dir) {
            shell_ptr->deliver_second_instance(std::move(args), std::move(dir));
        });
    if (!instance) stop_program("error while building application: single instance: " + instance.error());
    if (instance->first == platform::SingleInstance::Outcome::HandedOver) end_process(0);

    if (headless) {
        if (!display_available())
            diag("shell", "no display found, running headless (Ctrl+C quits)");
        else if (desktop_failure)
            diag("shell", "the desktop shell could not start (" + *desktop_failure + "), running headless");
        else
            diag("shell", "running headless");
    }

    auto app = std::make_unique<App>(*shell, std::move(ctx));
    App* app_ptr = app.get();
    app->hooks = lifecycle_owners();
    // The platform services every subsystem looks up by type.
    app->states().put<platform::Registry>(std::const_pointer_cast<platform::Registry>(platform::system_registry()));
    app->states().put<platform::ElevatedRunner>(std::make_shared<platform::LinuxElevatedRunner>());
    app->states().put<platform::ScriptHost>(std::make_shared<platform::PowerShellHost>());
    app->states().put<platform::ComRegistry>(
        std::make_shared<platform::LinuxComRegistry>(*data_dir / platform::kComRegistryFile));
    shell->set_second_instance_handler(
        [app_ptr](std::vector<std::string> args, std::string dir) { on_second_instance(*app_ptr, std::move(args), std::move(dir)); });
    // Every command call of the front end goes to the dispatcher.
    auto dispatcher = program::install_dispatcher(*app);

    std::thread([shell_ptr] {
        run_guarded("quit-signal", [shell_ptr] {
            char byte = 0;
            while (::read(g_quit_pipe[0], &byte, 1) < 0 && errno == EINTR) {
            }
            shell_ptr->exit(0);
        });
    }).detach();

    auto code = shell->run(
        [app_ptr]() -> Status {
            for (const auto& w : app_ptr->context().windows) {
                if (auto st = app_ptr->shell().create_window(w); !st)
                    return fail("failed to create window `" + w.label + "`: " + st.error());
            }
            return setup_hook(*app_ptr);
        },
        [app_ptr](platform::RunEvent ev) { on_run_event(*app_ptr, ev); });

    if (!code) stop_program("error while running application: " + code.error());
    stop_within_bound(*app, *code);
}

}  // namespace qivo::program
