#include "streaming/obs_launch/obs_launcher.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "core/diag.hpp"
#include "core/panic.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "game/process.hpp"
#include "platform/process_table.hpp"
#include "platform/script_host.hpp"
#include "platform/shell.hpp"

namespace qivo::streaming::obs_launch {

namespace {

using namespace std::chrono_literals;

// How long one wait for the interpreter's output lasts before the clock is
// looked at again.
constexpr std::chrono::milliseconds kPollSlice{50};
// How long OBS gets to close, and how often it is looked for meanwhile.
constexpr auto kCloseWait = 10s;
constexpr auto kClosePoll = 250ms;

constexpr std::string_view kNoShortcutText =
    "Couldn't find an OBS shortcut to launch. Start OBS yourself with camera access: in Steam, right-click OBS "
    "Studio \xE2\x86\x92 Properties \xE2\x86\x92 Launch Options and add --enable-media-stream (or add that flag to "
    "your OBS shortcut's Target).";
constexpr std::string_view kDidNotCloseText =
    "OBS didn't close \xE2\x80\x94 it may be waiting on a dialog (e.g. 'Stop streaming?'). Close it yourself, then "
    "Re-check.";
constexpr std::string_view kScanPanicked = "shortcut scan thread panicked";

constexpr std::string_view kFlagScript = R"PS([Console]::OutputEncoding = [System.Text.Encoding]::UTF8
$ErrorActionPreference = 'SilentlyContinue'
$procs = @(Get-CimInstance Win32_Process -Filter "name='obs64.exe'")
$flag = $false
foreach ($p in $procs) { if ($p.CommandLine -match 'enable-media-stream') { $flag = $true } }
[pscustomobject]@{ flagActive = $flag } | ConvertTo-Json -Compress)PS";

// Collects the .lnk files of the Start menus, the desktops and the pinned
// task bar whose target is obs64.exe, each file once.
constexpr std::string_view kCollectPart = R"PS([Console]::OutputEncoding = [System.Text.Encoding]::UTF8
$ErrorActionPreference = 'SilentlyContinue'
$sh = New-Object -ComObject WScript.Shell
$dirs = @(
  (Join-Path $env:ProgramData 'Microsoft\Windows\Start Menu\Programs'),
  (Join-Path $env:APPDATA 'Microsoft\Windows\Start Menu\Programs'),
  (Join-Path $env:PUBLIC 'Desktop'),
  [Environment]::GetFolderPath('Desktop'),
  (Join-Path $env:APPDATA 'Microsoft\Internet Explorer\Quick Launch\User Pinned\TaskBar')
)
$links = @()
$seen = @{}
foreach ($d in $dirs) {
  if (-not $d -or -not (Test-Path -LiteralPath $d)) { continue }
  foreach ($f in @(Get-ChildItem -LiteralPath $d -Filter *.lnk -Recurse -File)) {
    if ($seen.ContainsKey($f.FullName)) { continue }
    $seen[$f.FullName] = $true
    try {
      $l = $sh.CreateShortcut($f.FullName)
      if ($l.TargetPath -and $l.TargetPath.ToLower().EndsWith('obs64.exe')) {
        $links += @{ File = $f.FullName; Link = $l }
      }
    } catch {}
  }
}
)PS";

constexpr std::string_view kScanPart = R"PS($out = @()
foreach ($e in $links) {
  $out += [pscustomobject]@{ path = $e.File; patched = ($e.Link.Arguments -match 'enable-media-stream') }
}
[pscustomobject]@{ shortcuts = $out } | ConvertTo-Json -Depth 4 -Compress)PS";

constexpr std::string_view kPatchPart = R"PS($patched = @()
$failed = @()
foreach ($e in $links) {
  $l = $e.Link
  if ($l.Arguments -match 'enable-media-stream') { continue }
  try {
    $l.Arguments = ("$($l.Arguments) --enable-media-stream").Trim()
    $l.Save()
    $patched += $e.File
  } catch {
    $failed += $e.File
  }
}
[pscustomobject]@{ patched = $patched; failed = $failed } | ConvertTo-Json -Depth 3 -Compress)PS";

// What the flag script prints.
struct FlagOutput {
    bool flagActive = false;
};
constexpr auto json_record(const FlagOutput*) {
    using R = FlagOutput;
    return qivo::record("FlagOutput", qivo::field("flagActive", &R::flagActive));
}

// Reads a script's output (trimmed) as T.
template <class T>
Result<T> read_script_output(const std::string& output) {
    auto read = read_json_text<T>(trim_ws(output));
    if (!read) return fail("couldn't parse the scan result: " + read.error());
    return read;
}

// Bytes read as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(const std::string& bytes) { return utf16_to_utf8(utf8_to_utf16(bytes)); }

}  // namespace

std::string_view obs_flag_script() { return kFlagScript; }

const std::string& obs_scan_script() {
    static const std::string script = std::string(kCollectPart) + std::string(kScanPart);
    return script;
}

const std::string& obs_patch_script() {
    static const std::string script = std::string(kCollectPart) + std::string(kPatchPart);
    return script;
}

Result<std::string> run_hidden_powershell(platform::ScriptHost& scripts, Clock& clock, std::string_view script,
                                          int timeout_secs) {
    // The time runs from before the start, so the start counts against it.
    const Clock::Instant deadline = clock.now() + std::chrono::seconds(timeout_secs);
    auto child = scripts.start(script);
    if (!child) return fail("couldn't launch PowerShell: " + child.error());

    // Both streams are read as they fill, so that neither pipe can stall the
    // child. On every way out the child has ended: its handle kills and
    // reaps it, so the kill can never reach a process that took over its id.
    std::string out, err;
    for (;;) {
        const bool out_open = child->read_stdout(out, kScriptOutputCap);
        const bool err_open = child->read_stderr(err, kScriptOutputCap);
        auto exited = child->try_wait();
        if (!exited) {
            child->kill();
            child->wait();
            return fail("couldn't read PowerShell output: " + exited.error());
        }
        if (*exited) {
            // Everything it wrote is in the pipes now; what it may have
            // started and left holding them is not waited for.
            if (out_open) child->read_stdout(out, kScriptOutputCap);
            if (err_open) child->read_stderr(err, kScriptOutputCap);
            break;
        }
        if (clock.now() >= deadline) {
            child->kill();
            child->wait();
            return fail("OBS shortcut scan timed out after " + std::to_string(timeout_secs) +
                        "s (a shortcut may point at an unresponsive location).");
        }
        child->wait_readable(kPollSlice);
    }

    std::string text = utf8_lossy(out);
    if (!trim_ws(text).empty()) return text;
    return fail("PowerShell produced no output (" + std::string(trim_ws(utf8_lossy(err))) + ")");
}

Result<bool> check_obs_media_flag(const ObsLauncher& l) {
    auto output = run_hidden_powershell(l.scripts, l.clock, kFlagScript, kFlagCheckTimeoutSecs);
    if (!output) return fail(std::move(output.error()));
    auto flag = read_script_output<FlagOutput>(*output);
    if (!flag) return fail(std::move(flag.error()));
    return flag->flagActive;
}

Result<std::vector<ShortcutStatus>> scan_obs_shortcuts(const ObsLauncher& l) {
    auto output = run_hidden_powershell(l.scripts, l.clock, obs_scan_script(), kShortcutTimeoutSecs);
    if (!output) return fail(std::move(output.error()));
    auto scan = read_script_output<ScanResult>(*output);
    if (!scan) return fail(std::move(scan.error()));
    return std::move(scan->shortcuts);
}

Result<PatchResult> patch_obs_shortcuts(const ObsLauncher& l) {
    auto output = run_hidden_powershell(l.scripts, l.clock, obs_patch_script(), kShortcutTimeoutSecs);
    if (!output) return fail(std::move(output.error()));
    return read_script_output<PatchResult>(*output);
}

FlagResult obs_media_access_status(const ObsLauncher& l) {
    FlagResult r;
    r.obsRunning = game::is_process_running(l.processes, kObsExe);

    // The flag check on a thread of its own while this one scans; both runs
    // have ended before the record is made.
    std::optional<Result<bool>> flag;
    std::jthread flag_thread;
    if (r.obsRunning) {
        try {
            flag_thread = std::jthread([&] { run_guarded("obs flag check", [&] { flag = check_obs_media_flag(l); }); });
        } catch (const std::system_error&) {
            // No thread to run it on: the flag stays unknown.
        }
    }
    std::optional<Result<std::vector<ShortcutStatus>>> scan;
    run_guarded("obs shortcut scan", [&] { scan = scan_obs_shortcuts(l); });
    if (flag_thread.joinable()) flag_thread.join();

    if (flag && *flag) {
        r.flagKnown = true;
        r.flagActive = **flag;
    }
    if (!scan) {
        r.scanError = std::string(kScanPanicked);
    } else if (*scan) {
        r.scanOk = true;
        r.shortcuts = std::move(**scan);
    } else {
        r.scanError = std::move(scan->error());
    }
    return r;
}

Result<LaunchResult> launch_obs(const ObsLauncher& l) {
    // A failed patch only leaves the shortcuts as they were.
    (void)patch_obs_shortcuts(l);
    FlagResult status = obs_media_access_status(l);
    if (status.shortcuts.empty()) {
        if (status.scanError)
            return fail("Couldn't scan for OBS shortcuts (" + *status.scanError + "). " + std::string(kNoShortcutText));
        return fail(std::string(kNoShortcutText));
    }
    auto chosen = std::find_if(status.shortcuts.begin(), status.shortcuts.end(),
                               [](const ShortcutStatus& s) { return s.patched; });
    if (chosen == status.shortcuts.end()) chosen = status.shortcuts.begin();
    // The path is one the scan listed; it goes to the opener as one argument.
    if (auto refused = l.open(std::filesystem::path(chosen->path)))
        return fail("Windows couldn't open the OBS shortcut (ShellExecute returned " + std::to_string(*refused) +
                    ").");
    return LaunchResult{true, chosen->path, "Launching OBS from " + chosen->path + "."};
}

RelaunchResult close_and_relaunch_obs(const ObsLauncher& l) {
    const std::uint32_t asked = game::close_process_windows(l.windows, l.processes, kObsExe);
    if (asked != 0 || game::is_process_running(l.processes, kObsExe)) {
        // OBS is asked once and then only watched: it is never ended by force.
        const Clock::Instant deadline = l.clock.now() + kCloseWait;
        while (game::is_process_running(l.processes, kObsExe)) {
            if (l.clock.now() >= deadline) return RelaunchResult{false, false, std::string(kDidNotCloseText)};
            l.clock.sleep_for(kClosePoll, std::stop_token{});
        }
    }
    auto launched = launch_obs(l);
    if (!launched) return RelaunchResult{true, false, "OBS closed, but couldn't relaunch it: " + launched.error()};
    return RelaunchResult{true, true, std::move(launched->message)};
}

ShortcutOpener shell_opener(platform::Shell& shell) {
    return [&shell](const std::filesystem::path& path) -> std::optional<int> {
        auto opened = shell.open_path(path);
        if (opened) return std::nullopt;
        diag_line("Qivo OBS launcher: couldn't open " + path.string() + ": " + opened.error().text);
        return opened.error().code;
    };
}

namespace {

// Runs `op` on the application's launcher parts.
template <class F>
app::Reply with_app_launcher(app::CallContext& c, F&& op) {
    auto host = c.state<platform::ScriptHost>();
    if (!host) return fail(host.error());
    auto windows = platform::desktop_window_table(c.app().shell());
    const ObsLauncher l{**host, platform::system_process_table(), *windows, shell_opener(c.app().shell()),
                        c.app().clock()};
    return op(l);
}

}  // namespace

void bind_obs_launch_commands(app::Dispatcher& d) {
    using app::Answer;
    using app::CallContext;
    using app::Reply;
    d.bind("lens_obs_media_access_status", [](CallContext& c) -> Reply {
        return with_app_launcher(c, [](const ObsLauncher& l) -> Reply { return Answer::value(obs_media_access_status(l)); });
    });
    d.bind("lens_obs_patch_shortcuts", [](CallContext& c) -> Reply {
        return with_app_launcher(c, [](const ObsLauncher& l) { return app::to_reply(patch_obs_shortcuts(l)); });
    });
    d.bind("lens_obs_launch", [](CallContext& c) -> Reply {
        return with_app_launcher(c, [](const ObsLauncher& l) { return app::to_reply(launch_obs(l)); });
    });
    d.bind("lens_obs_close_and_relaunch", [](CallContext& c) -> Reply {
        return with_app_launcher(c, [](const ObsLauncher& l) -> Reply { return Answer::value(close_and_relaunch_obs(l)); });
    });
}

}  // namespace qivo::streaming::obs_launch
