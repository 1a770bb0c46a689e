// The OBS launcher against the fake interpreter (tests/fakes/fake_powershell.cpp),
// a process table holding OBS or not, the headless window table, a recording
// opener and a manual clock.
#include "streaming/obs_launch/obs_launcher.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/headless/headless_process_table.hpp"
#include "platform/script_host.hpp"
#include "platform/headless/headless_shell.hpp"
#include "platform/linux/powershell_host.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo::streaming::obs_launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qivo::testing::read_file;
using qivo::testing::ScopedEnv;
using qivo::testing::TempDir;
using qivo::testing::write_file;

// The scripts as the interpreter must get them, written out here on their own.
const std::string kFlagScript =
    "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
    "$ErrorActionPreference = 'SilentlyContinue'\n"
    "$procs = @(Get-CimInstance Win32_Process -Filter \"name='obs64.exe'\")\n"
    "$flag = $false\n"
    "foreach ($p in $procs) { if ($p.CommandLine -match 'enable-media-stream') { $flag = $true } }\n"
    "[pscustomobject]@{ flagActive = $flag } | ConvertTo-Json -Compress";

const std::string kCollect =
    "[Console]::OutputEncoding = [System.Text.Encoding]::UTF8\n"
    "$ErrorActionPreference = 'SilentlyContinue'\n"
    "$sh = New-Object -ComObject WScript.Shell\n"
    "$dirs = @(\n"
    "  (Join-Path $env:ProgramData 'Microsoft\\Windows\\Start Menu\\Programs'),\n"
    "  (Join-Path $env:APPDATA 'Microsoft\\Windows\\Start Menu\\Programs'),\n"
    "  (Join-Path $env:PUBLIC 'Desktop'),\n"
    "  [Environment]::GetFolderPath('Desktop'),\n"
    "  (Join-Path $env:APPDATA 'Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar')\n"
    ")\n"
    "$links = @()\n"
    "$seen = @{}\n"
    "foreach ($d in $dirs) {\n"
    "  if (-not $d -or -not (Test-Path -LiteralPath $d)) { continue }\n"
    "  foreach ($f in @(Get-ChildItem -LiteralPath $d -Filter *.lnk -Recurse -File)) {\n"
    "    if ($seen.ContainsKey($f.FullName)) { continue }\n"
    "    $seen[$f.FullName] = $true\n"
    "    try {\n"
    "      $l = $sh.CreateShortcut($f.FullName)\n"
    "      if ($l.TargetPath -and $l.TargetPath.ToLower().EndsWith('obs64.exe')) {\n"
    "        $links += @{ File = $f.FullName; Link = $l }\n"
    "      }\n"
    "    } catch {}\n"
    "  }\n"
    "}\n";

const std::string kScanScript = kCollect +
    "$out = @()\n"
    "foreach ($e in $links) {\n"
    "  $out += [pscustomobject]@{ path = $e.File; patched = ($e.Link.Arguments -match 'enable-media-stream') }\n"
    "}\n"
    "[pscustomobject]@{ shortcuts = $out } | ConvertTo-Json -Depth 4 -Compress";

const std::string kPatchScript = kCollect +
    "$patched = @()\n"
    "$failed = @()\n"
    "foreach ($e in $links) {\n"
    "  $l = $e.Link\n"
    "  if ($l.Arguments -match 'enable-media-stream') { continue }\n"
    "  try {\n"
    "    $l.Arguments = (\"$($l.Arguments) --enable-media-stream\").Trim()\n"
    "    $l.Save()\n"
    "    $patched += $e.File\n"
    "  } catch {\n"
    "    $failed += $e.File\n"
    "  }\n"
    "}\n"
    "[pscustomobject]@{ patched = $patched; failed = $failed } | ConvertTo-Json -Depth 3 -Compress";

const std::string kNoShortcut =
    "Couldn't find an OBS shortcut to launch. Start OBS yourself with camera access: in Steam, right-click OBS "
    "Studio \u2192 Properties \u2192 Launch Options and add --enable-media-stream (or add that flag to your OBS "
    "shortcut's Target).";

const std::string kStartMenuLink = R"(C:\ProgramData\Microsoft\Windows\Start Menu\Programs\OBS Studio\OBS Studio (64bit).lnk)";
const std::string kDesktopLink = R"(C:\Users\Public\Desktop\OBS Studio.lnk)";
// Two shortcuts as the scan prints them, the second one patched.
const std::string kTwoShortcuts =
    R"({"shortcuts":[{"path":"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\OBS Studio\\OBS Studio (64bit).lnk","patched":false},)"
    R"({"path":"C:\\Users\\Public\\Desktop\\OBS Studio.lnk","patched":true}]})"
    "\r\n";

constexpr std::uint32_t kObsPid = 4242;

// The machine's processes: OBS while `obs` is set; ending one is recorded.
class ObsProcesses final : public platform::ProcessTable {
public:
    std::atomic<bool> obs{false};
    std::atomic<int> terminated{0};

    bool walk(const std::function<bool(const platform::ProcessEntry&)>& visit) const override {
        if (obs) visit(platform::ProcessEntry{kObsPid, 1, "obs64.exe"});
        return true;
    }
    std::optional<std::string> image_path(std::uint32_t pid) const override {
        if (obs && pid == kObsPid) return std::string(R"(C:\Program Files\obs-studio\bin\64bit\obs64.exe)");
        return std::nullopt;
    }
    bool terminate(std::uint32_t, std::uint32_t) override {
        ++terminated;
        return false;
    }
};

class ObsLauncherTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv env{"QIVO_FAKE_PS_DIR", dir.path().c_str()};
    platform::PowerShellHost host{QIVO_FAKE_POWERSHELL};
    ObsProcesses processes;
    platform::HeadlessWindowTable windows;
    // The shortcuts opened, and the code the opener refuses with (none: it opens).
    std::vector<std::string> opened;
    std::optional<int> refusal;
    ManualClock clock;
    ObsLauncher launcher{host, processes, windows,
                         [this](const fs::path& p) -> std::optional<int> {
                             if (refusal) return refusal;
                             opened.push_back(p.string());
                             return std::nullopt;
                         },
                         clock};

    ObsLauncherTest() {
        // Each script gets its own answer; anything else the default one.
        write_file(dir / "flag.match", "Win32_Process");
        write_file(dir / "patch.match", "$patched = @()");
        write_file(dir / "scan.match", "shortcuts = $out");
        answer("patch", "{\"patched\":[],\"failed\":[]}\r\n");
        answer("scan", "{\"shortcuts\":[]}\r\n");
    }

    void answer(const std::string& name, const std::string& out, const std::string& err = "", int sleep_ms = 0) {
        write_file(dir / (name + ".stdout"), out);
        write_file(dir / (name + ".stderr"), err);
        if (sleep_ms) write_file(dir / (name + ".sleep_ms"), std::to_string(sleep_ms));
    }

    void obs_running() {
        processes.obs = true;
        windows.set_windows({platform::WindowInfo{7, kObsPid, true, false}});
    }

    // The argument vectors of the runs so far, keyed by the runs' process ids.
    std::map<int, std::vector<std::string>> runs() const {
        std::map<int, std::vector<std::string>> out;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (!name.starts_with("run-") || e.path().extension() != ".args") continue;
            std::vector<std::string> args;
            std::string all = *read_file(e.path()), one;
            for (char c : all) {
                if (c == '\0') {
                    args.push_back(one);
                    one.clear();
                } else {
                    one += c;
                }
            }
            out[std::stoi(name.substr(4))] = args;
        }
        return out;
    }

    // The scripts run so far (any order).
    std::multiset<std::string> scripts_run() const {
        std::multiset<std::string> out;
        for (const auto& [pid, args] : runs()) out.insert(args.back());
        return out;
    }

    // Waits (in real time) until `n` runs have started.
    void wait_for_runs(std::size_t n) const {
        for (int i = 0; i < 2000 && runs().size() < n; ++i) std::this_thread::sleep_for(5ms);
        ASSERT_GE(runs().size(), n);
    }
};

TEST_F(ObsLauncherTest, RunGivesTheOutputOrTheTrimmedErrorText) {
    struct Case {
        std::string out, err;
        Result<std::string> expected;
    };
    const Case cases[] = {
        {"x\n", "", std::string("x\n")},
        {" \r\n\t", " boom ", fail(std::string("PowerShell produced no output (boom)"))},
        {"", "", fail(std::string("PowerShell produced no output ()"))},
        {"ok \xff\n", "", std::string("ok \xEF\xBF\xBD\n")},
    };
    for (const auto& c : cases) {
        answer("default", c.out, c.err);
        EXPECT_EQ(run_hidden_powershell(host, clock, "Write-Output x", 10), c.expected) << c.out;
    }
    // The interpreter gets the hidden options and the script as one argument.
    for (const auto& [pid, args] : runs())
        EXPECT_EQ(args, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
                                                  "Write-Output x"}));
}

TEST_F(ObsLauncherTest, NoInterpreterOnPathFailsEveryScript) {
    TempDir empty;
    ScopedEnv path{"PATH", empty.path().c_str()};
    platform::PowerShellHost from_path;
    ObsLauncher none{from_path, processes, windows, launcher.open, clock};
    auto run = run_hidden_powershell(from_path, clock, "1", 10);
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().starts_with("couldn't launch PowerShell: ")) << run.error();
    auto launch = launch_obs(none);
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), "Couldn't scan for OBS shortcuts (" + run.error() + "). " + kNoShortcut);
}

TEST_F(ObsLauncherTest, ARunPastItsTimeIsEndedThroughItsHandle) {
    struct Case {
        std::string script;
        int secs;
        std::function<std::string()> call;
    };
    const Case cases[] = {
        {"scan", 10, [&] { return scan_obs_shortcuts(launcher).error(); }},
        {"flag", 8, [&] { return check_obs_media_flag(launcher).error(); }},
    };
    for (const auto& c : cases) {
        answer(c.script, "{}", "", 60'000);
        const std::size_t before = runs().size();
        auto call = std::async(std::launch::async, c.call);
        wait_for_runs(before + 1);
        clock.advance(std::chrono::seconds(c.secs));
        EXPECT_EQ(call.get(), "OBS shortcut scan timed out after " + std::to_string(c.secs) +
                                  "s (a shortcut may point at an unresponsive location).");
        for (const auto& [pid, args] : runs()) {
            EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
            EXPECT_EQ(errno, ESRCH);
            EXPECT_FALSE(fs::exists(dir / ("run-" + std::to_string(pid) + ".done")));
        }
        fs::remove(dir / (c.script + ".sleep_ms"));
        for (const auto& [pid, args] : runs()) fs::remove(dir / ("run-" + std::to_string(pid) + ".args"));
    }
}

TEST_F(ObsLauncherTest, ScriptsAndTheirOutputs) {
    answer("flag", "{\"flagActive\":true}\r\n");
    answer("scan", kTwoShortcuts);
    answer("patch", "{\"patched\":[\"C:\\\\a.lnk\"],\"failed\":[\"C:\\\\b.lnk\"]}\r\n");
    EXPECT_EQ(check_obs_media_flag(launcher), true);
    EXPECT_EQ(scan_obs_shortcuts(launcher),
              (std::vector<ShortcutStatus>{{kStartMenuLink, false}, {kDesktopLink, true}}));
    EXPECT_EQ(patch_obs_shortcuts(launcher), (PatchResult{{"C:\\a.lnk"}, {"C:\\b.lnk"}}));
    EXPECT_EQ(scripts_run(), (std::multiset<std::string>{kFlagScript, kScanScript, kPatchScript}));

    // Missing keys read as false and empty; other keys are ignored.
    answer("flag", "{\"other\":1}");
    answer("scan", "{}");
    answer("patch", "{\"patched\":[\"C:\\\\a.lnk\"]}");
    EXPECT_EQ(check_obs_media_flag(launcher), false);
    EXPECT_EQ(scan_obs_shortcuts(launcher), std::vector<ShortcutStatus>{});
    EXPECT_EQ(patch_obs_shortcuts(launcher), (PatchResult{{"C:\\a.lnk"}, {}}));

    // What does not read as the script's JSON.
    answer("flag", "WARNING: something\r\n");
    answer("scan", "{\"shortcuts\":[{\"path\":\"C:\\\\a.lnk\"}]}");
    answer("patch", "[");
    for (const auto& e : {check_obs_media_flag(launcher).error(), scan_obs_shortcuts(launcher).error(),
                          patch_obs_shortcuts(launcher).error()})
        EXPECT_TRUE(e.starts_with("couldn't parse the scan result: ")) << e;
    EXPECT_EQ(scan_obs_shortcuts(launcher).error(), "couldn't parse the scan result: missing field `patched`");
}

TEST_F(ObsLauncherTest, StatusRunsTheFlagCheckOnlyWhileObsRuns) {
    answer("flag", "{\"flagActive\":true}");
    answer("scan", kTwoShortcuts);
    FlagResult absent = obs_media_access_status(launcher);
    EXPECT_FALSE(absent.obsRunning);
    EXPECT_FALSE(absent.flagKnown);
    EXPECT_FALSE(absent.flagActive);
    EXPECT_EQ(scripts_run(), std::multiset<std::string>{kScanScript});
    EXPECT_EQ(write_json_text(absent),
              R"({"obsRunning":false,"flagActive":false,"flagKnown":false,"scanOk":true,"scanError":null,)"
              R"("shortcuts":[{"path":"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\OBS Studio\\OBS Studio (64bit).lnk","patched":false},)"
              R"({"path":"C:\\Users\\Public\\Desktop\\OBS Studio.lnk","patched":true}]})");

    obs_running();
    FlagResult running = obs_media_access_status(launcher);
    EXPECT_TRUE(running.obsRunning);
    EXPECT_TRUE(running.flagKnown);
    EXPECT_TRUE(running.flagActive);

    // A failed flag check only leaves the flag unknown; a failed scan is reported.
    answer("flag", "not json");
    answer("scan", "", "Access is denied.\r\n");
    FlagResult failed = obs_media_access_status(launcher);
    EXPECT_TRUE(failed.obsRunning);
    EXPECT_FALSE(failed.flagKnown);
    EXPECT_FALSE(failed.flagActive);
    EXPECT_FALSE(failed.scanOk);
    EXPECT_EQ(failed.scanError, "PowerShell produced no output (Access is denied.)");
    EXPECT_TRUE(failed.shortcuts.empty());
}

TEST_F(ObsLauncherTest, LaunchPicksAPatchedShortcutAndOpensIt) {
    struct Case {
        std::string scan, scan_err;
        bool refuse;
        Result<std::string> expected;  // the shortcut opened, or the error
    };
    const Case cases[] = {
        {kTwoShortcuts, "", false, kDesktopLink},
        {R"({"shortcuts":[{"path":"C:\\a.lnk","patched":false},{"path":"C:\\b.lnk","patched":false}]})", "", false,
         std::string("C:\\a.lnk")},
        {"{\"shortcuts\":[]}", "", false, fail(kNoShortcut)},
        {"", "E", false, fail("Couldn't scan for OBS shortcuts (PowerShell produced no output (E)). " + kNoShortcut)},
        {kTwoShortcuts, "", true, fail(std::string("Windows couldn't open the OBS shortcut (ShellExecute returned 31)."))},
    };
    for (const auto& c : cases) {
        answer("scan", c.scan, c.scan_err);
        if (c.refuse) refusal = 31;
        opened.clear();
        auto launched = launch_obs(launcher);
        if (c.expected) {
            ASSERT_TRUE(launched) << launched.error();
            EXPECT_TRUE(launched->launched);
            EXPECT_EQ(launched->shortcut, *c.expected);
            EXPECT_EQ(launched->message, "Launching OBS from " + *c.expected + ".");
            EXPECT_EQ(opened, std::vector<std::string>{*c.expected});
        } else {
            ASSERT_FALSE(launched);
            EXPECT_EQ(launched.error(), c.expected.error());
        }
    }
    // The patch runs first on every launch; its failure does not stop one.
    EXPECT_EQ(scripts_run().count(kPatchScript), std::size(cases));
}

// Runs the relaunch, moving the clock on by the poll step whenever the
// relaunch sleeps; `on_poll(n)` is called before the n-th step.
RelaunchResult relaunch_polling(ObsLauncher& l, ManualClock& clock, const std::function<void(int)>& on_poll = {}) {
    auto call = std::async(std::launch::async, [&] { return close_and_relaunch_obs(l); });
    int polls = 0;
    while (call.wait_for(0ms) != std::future_status::ready) {
        if (!clock.wait_for_sleepers(1, 20ms)) continue;
        if (on_poll) on_poll(++polls);
        clock.advance(250ms);
    }
    return call.get();
}

TEST_F(ObsLauncherTest, RelaunchWaitsForObsToCloseAndNeverKillsIt) {
    answer("scan", kTwoShortcuts);
    obs_running();
    RelaunchResult stayed = relaunch_polling(launcher, clock);
    EXPECT_EQ(write_json_text(stayed),
              "{\"closed\":false,\"relaunched\":false,\"message\":\"OBS didn't close \u2014 it may be waiting on a "
              "dialog (e.g. 'Stop streaming?'). Close it yourself, then Re-check.\"}");
    EXPECT_EQ(processes.terminated, 0);
    EXPECT_EQ(windows.close_requests(), std::vector<platform::WindowId>{7});
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(opened.empty());

    // OBS that goes after two polls is started again.
    RelaunchResult closed = relaunch_polling(launcher, clock, [&](int n) {
        if (n == 2) processes.obs = false;
    });
    EXPECT_TRUE(closed.closed);
    EXPECT_TRUE(closed.relaunched);
    EXPECT_EQ(closed.message, "Launching OBS from " + kDesktopLink + ".");
    EXPECT_EQ(processes.terminated, 0);
}

TEST_F(ObsLauncherTest, RelaunchWithoutObsGoesStraightToTheLaunch) {
    answer("scan", kTwoShortcuts);
    RelaunchResult launched = close_and_relaunch_obs(launcher);
    EXPECT_TRUE(launched.closed);
    EXPECT_TRUE(launched.relaunched);
    EXPECT_EQ(launched.message, "Launching OBS from " + kDesktopLink + ".");
    EXPECT_TRUE(windows.close_requests().empty());

    answer("scan", "{\"shortcuts\":[]}");
    RelaunchResult failed = close_and_relaunch_obs(launcher);
    EXPECT_TRUE(failed.closed);
    EXPECT_FALSE(failed.relaunched);
    EXPECT_EQ(failed.message, "OBS closed, but couldn't relaunch it: " + kNoShortcut);
}

TEST_F(ObsLauncherTest, FrontEndCommandsAnswerTheRecordsOrTheErrorText) {
    answer("scan", kTwoShortcuts);
    answer("patch", "{\"patched\":[\"C:\\\\a.lnk\"],\"failed\":[]}");
    qivo::testing::DispatchFixture f;
    f.app->states().put<platform::ScriptHost>(std::make_shared<platform::PowerShellHost>(QIVO_FAKE_POWERSHELL));
    f.install();

    auto patched = f.shell.invoke("lens_obs_patch_shortcuts", "{}", "main", 30s);
    ASSERT_TRUE(patched.ok) << patched.text();
    EXPECT_EQ(patched.json, R"({"patched":["C:\\a.lnk"],"failed":[]})");

    auto status = f.shell.invoke("lens_obs_media_access_status", "{}", "main", 30s);
    ASSERT_TRUE(status.ok) << status.text();
    EXPECT_NE(status.json.find(R"("scanOk":true,"scanError":null,"shortcuts":[{"path":)"), std::string::npos)
        << status.json;

    auto launched = f.shell.invoke("lens_obs_launch", "{}", "main", 30s);
    ASSERT_TRUE(launched.ok) << launched.text();
    EXPECT_EQ(launched.json, R"({"launched":true,"shortcut":"C:\\Users\\Public\\Desktop\\OBS Studio.lnk",)"
                             R"("message":"Launching OBS from C:\\Users\\Public\\Desktop\\OBS Studio.lnk."})");
    // The shell opened it; a refusal of the shell gives its code.
    const auto calls = f.shell.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "open_path " + kDesktopLink), calls.end());
    f.shell.fail_operation("open_path");
    auto refused = f.shell.invoke("lens_obs_launch", "{}", "main", 30s);
    EXPECT_EQ(refused.text(), "Windows couldn't open the OBS shortcut (ShellExecute returned 31).");
    f.shell.set_open_refusal_code(platform::kOpenAccessDenied);
    auto denied = f.shell.invoke("lens_obs_launch", "{}", "main", 30s);
    EXPECT_EQ(denied.text(), "Windows couldn't open the OBS shortcut (ShellExecute returned 5).");

    answer("scan", "{\"shortcuts\":[]}");
    auto none = f.shell.invoke("lens_obs_launch", "{}", "main", 30s);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.text(), kNoShortcut);
}

}  // namespace
}  // namespace qivo::streaming::obs_launch
