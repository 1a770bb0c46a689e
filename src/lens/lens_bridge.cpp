#include "lens/lens_bridge.hpp"

#include <iostream>

#include "app/app.hpp"
#include "core/digest.hpp"
#include "core/text.hpp"
#include "game/gsi_shared.hpp"
#include "lens/lens_hub.hpp"
#include "streaming/obs/obs_lan.hpp"

namespace qivo::lens {

namespace {

constexpr std::string_view kNoAddressScript =
    "Write-Host '[Qivo] The gaming PC could not detect its own network address when this script was generated.' "
    "-ForegroundColor Red\n"
    "Write-Host '[Qivo] On the gaming PC: check the network connection and LAN mode (Streaming -> OBS), then copy "
    "the command again from Lenses -> Setup.' -ForegroundColor Red\n";

constexpr std::string_view kScriptTemplate = R"PS(# Qivo lens bridge - camera-on-streaming-PC mode (run in an ADMINISTRATOR PowerShell)
# Makes the gaming PC's Qivo reachable at http://localhost:__PORT__ on THIS PC, so an OBS
# Browser source gets a secure origin (browsers only expose the camera on one), and gives
# OBS camera access. Safe to re-run any time; the undo command is printed at the end.
function Say($m, $c = 'Gray') { Write-Host "[Qivo] $m" -ForegroundColor $c }

$principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())
if (-not $principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) {
  Say 'This needs an ADMINISTRATOR PowerShell (the bridge is a Windows network rule).' 'Red'
  Say 'Right-click Start -> Terminal (Admin), then paste the command again.' 'Red'
  return
}

Say 'Setting up the localhost bridge to the gaming PC (__IP__:__PORT__)...'
netsh interface portproxy delete v4tov4 listenport=__PORT__ listenaddress=127.0.0.1 *> $null
netsh interface portproxy add v4tov4 listenport=__PORT__ listenaddress=127.0.0.1 connectport=__PORT__ connectaddress=__IP__ *> $null
if ($LASTEXITCODE -ne 0) {
  Say "Could not add the port rule (netsh exit $LASTEXITCODE)." 'Red'
  return
}
# The port proxy is carried by the IP Helper service: keep it running.
& sc.exe config iphlpsvc start= auto *> $null
& sc.exe start iphlpsvc *> $null

Say 'Checking the bridge (asking the gaming PC through localhost)...'
$up = $false
try {
  $r = Invoke-WebRequest -UseBasicParsing -TimeoutSec 6 'http://localhost:__PORT__/lens/idle'
  $up = ($r.StatusCode -eq 200)
} catch { $up = $false }
if ($up) {
  Say 'Bridge is UP - this PC reaches Qivo at http://localhost:__PORT__' 'Green'
} else {
  Say 'Bridge rule added, but the gaming PC did not answer yet.' 'Yellow'
  Say 'Check on the gaming PC: Qivo is running, LAN mode is ON (Streaming -> OBS), IP still __IP__.' 'Yellow'
}

Say 'Giving OBS camera access (--enable-media-stream on OBS shortcuts)...'
$dirs = @(
  [Environment]::GetFolderPath('CommonStartMenu'),
  [Environment]::GetFolderPath('StartMenu'),
  [Environment]::GetFolderPath('Desktop'),
  [Environment]::GetFolderPath('CommonDesktopDirectory')
) | Where-Object { $_ -and (Test-Path $_) } | Select-Object -Unique
$shell = New-Object -ComObject WScript.Shell
$found = 0
$patched = 0
foreach ($d in $dirs) {
  Get-ChildItem -Path $d -Filter '*.lnk' -Recurse -ErrorAction SilentlyContinue | ForEach-Object {
    try {
      $lnk = $shell.CreateShortcut($_.FullName)
      if ($lnk.TargetPath -notmatch 'obs64\.exe$') { return }
      $found++
      if ($lnk.Arguments -match 'enable-media-stream') { return }
      $lnk.Arguments = ($lnk.Arguments + ' --enable-media-stream').Trim()
      $lnk.Save()
      $patched++
    } catch { }
  }
}
if ($found -eq 0) {
  Say 'No OBS shortcuts found - add --enable-media-stream to however you launch OBS.' 'Yellow'
} else {
  Say "OBS shortcuts: $found found, $patched newly patched." 'Green'
}

Say ''
Say 'DONE. Next, on THIS PC:' 'Cyan'
Say '  1. Restart OBS from its normal shortcut (camera access takes effect on launch).'
Say '  2. Back in Qivo on the gaming PC, the wizard places the lens source for you -'
Say '     or add a Browser source (1920x1080) yourself with this URL:'
Say '     __OBS_URL__' 'Cyan'
Say ''
Say 'Undo the bridge later with (admin):' 'DarkGray'
Say '  netsh interface portproxy delete v4tov4 listenport=__PORT__ listenaddress=127.0.0.1' 'DarkGray'
)PS";

// The set-up pages' one frame: their look, `title`, and a card `width` wide
// around `body`; `head` adds to the head, `script` ends the body.
struct SetupCard {
    std::string_view title;
    std::string_view width = "34rem";
    std::string_view head = {};
    std::string_view style = {};
    std::string_view body = {};
    std::string_view script = {};
};

std::string setup_card_page(const SetupCard& card) {
    std::string page;
    page.reserve(1024 + card.style.size() + card.body.size() + card.script.size());
    page += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += card.head;
    page += "<title>";
    page += card.title;
    page += "</title>\n<style>\n"
            "  body { margin: 0; background: #04090e; color: #cde8f5; font: 15px/1.55 system-ui, sans-serif; }\n"
            "  .card { max-width: ";
    page += card.width;
    page += "; margin: 3rem auto; padding: 1.5rem 2rem; background: #081521;\n"
            "    border-top: 4px solid #22d3ee; border-radius: 10px; }\n";
    page += card.style;
    page += "</style>\n</head>\n<body>\n<div class=\"card\">\n";
    page += card.body;
    page += "</div>\n";
    page += card.script;
    page += "</body>\n</html>\n";
    return page;
}

constexpr std::string_view kSetupStyle = R"CSS(  textarea { width: 100%; box-sizing: border-box; background: #02060a; color: #e6f6ff; border: 1px solid #16323f;
    border-radius: 6px; padding: .6rem; font: 13px/1.4 ui-monospace, Consolas, monospace; resize: none; }
  button { margin: .4rem 0 1rem; padding: .35rem 1rem; background: #22d3ee; color: #04090e; border: 0;
    border-radius: 5px; font-weight: 600; cursor: pointer; }
  .dim { opacity: .65; font-size: 13px; }
)CSS";

constexpr std::string_view kSetupBody = R"HTML(<h1>Qivo &mdash; set up this streaming PC</h1>
<ol>
<li>Open PowerShell <b>as Administrator</b>: right-click Start &rarr; <b>Terminal (Admin)</b>.</li>
<li>Copy the command below and paste it there. It prints every step it takes.</li>
<li>When it finishes, restart OBS from its normal shortcut (camera access applies on launch).</li>
</ol>
<textarea id="cmd" rows="4" readonly>__CMD__</textarea>
<button data-for="cmd">Copy</button>
<p class="dim">Safe to re-run any time. It bridges this PC's localhost to Qivo on the gaming PC (browsers only allow
the camera on a localhost address) and gives OBS camera access.</p>
<p class="dim">Undo later (admin PowerShell):</p>
<textarea id="undo" rows="2" readonly>__UNDO__</textarea>
<button data-for="undo">Copy</button>
)HTML";

constexpr std::string_view kSetupScript = R"JS(<script>
document.querySelectorAll("button[data-for]").forEach(function (b) {
  b.addEventListener("click", function () {
    var area = document.getElementById(b.getAttribute("data-for"));
    area.focus();
    area.select();
    try {
      document.execCommand("copy");
      b.textContent = "Copied";
    } catch (e) {
      b.textContent = "Select + Ctrl-C";
    }
    setTimeout(function () { b.textContent = "Copy"; }, 1600);
  });
});
</script>
)JS";

constexpr std::string_view kAsleepBody = R"HTML(<h1>Qivo &mdash; this link is asleep</h1>
<p>The setup helper only answers while the wizard is open. On the <b>gaming PC</b>, open Qivo &rarr;
<b>Lenses</b> &rarr; <b>Setup</b> and keep the streaming-PC step on screen, then refresh this page.</p>
)HTML";

constexpr std::string_view kWaitingBody = R"HTML(<h1>Qivo &mdash; waiting for the gaming PC</h1>
<p>Qivo on the <b>gaming PC</b> now asks whether this PC (<b>__ADDRESS__</b>) may have the lens link. Choose
<b>Allow</b> there, under <b>Lenses</b> &rarr; <b>Streaming PC and remote view</b>, beside the code
<b id="setup-code">__CODE__</b>. This page refreshes by itself.</p>
)HTML";

constexpr std::string_view kCrowdedBody = R"HTML(<h1>Qivo &mdash; waiting for the gaming PC</h1>
<p>Many other devices are asking the <b>gaming PC</b> for the lens link right now, so this PC (<b>__ADDRESS__</b>)
is not on its list yet. This page asks again by itself; keep it open.</p>
)HTML";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::uint16_t server_port(app::App& app) {
    auto gsi = app.states().get<game::GsiShared>();
    return gsi ? gsi->port.load() : 0;
}

std::string script_for(app::App& app, const std::optional<std::string>& ip) {
    if (!ip) return std::string(kNoAddressScript);
    std::string script(kScriptTemplate);
    replace_all(script, "__PORT__", std::to_string(server_port(app)));
    replace_all(script, "__IP__", *ip);
    replace_all(script, "__OBS_URL__", lens_page_url(app));
    return script;
}

std::optional<std::string> paste_command_for(app::App& app, const std::optional<std::string>& ip) {
    if (!ip) return std::nullopt;
    auto hub = app.states().get<LensHub>();
    const std::string url = "http://" + *ip + ":" + std::to_string(server_port(app)) +
                            "/lens/bridge?token=" + (hub ? lens_token(*hub) : std::string());
    // The script runs elevated and comes over plain HTTP: it runs only when
    // it is byte for byte the one this program serves now.
    return "$q = irm '" + url +
           "'; if ((-join ([Security.Cryptography.SHA256]::Create().ComputeHash([Text.Encoding]::UTF8.GetBytes($q)) "
           "| ForEach-Object { $_.ToString('x2') })) -eq '" +
           sha256_hex(script_for(app, ip)) +
           "') { iex $q } else { Write-Host '[Qivo] The downloaded setup script is not the one this gaming PC "
           "serves; nothing was run. Copy the command again from Lenses -> Setup.' -ForegroundColor Red }";
}

}  // namespace

std::string build_bridge_script(app::App& app) { return script_for(app, streaming::obs::detect_lan_ip(app)); }

std::optional<std::string> bridge_paste_command(app::App& app) {
    return paste_command_for(app, streaming::obs::detect_lan_ip(app));
}

std::string bridge_undo_command(std::uint16_t port) {
    return "netsh interface portproxy delete v4tov4 listenport=" + std::to_string(port) + " listenaddress=127.0.0.1";
}

LensBridgeInfo lens_bridge_info(app::App& app) {
    LensBridgeInfo info;
    auto gsi = app.states().get<game::GsiShared>();
    info.lan_mode = gsi && gsi->lan_mode.load();
    info.port = server_port(app);
    const std::string port = std::to_string(info.port);
    info.lan_ip = streaming::obs::detect_lan_ip(app);
    if (info.lan_ip)
        info.manual_add = "netsh interface portproxy add v4tov4 listenport=" + port +
                          " listenaddress=127.0.0.1 connectport=" + port + " connectaddress=" + *info.lan_ip;
    info.paste_command = bridge_paste_command(app);
    info.manual_remove = bridge_undo_command(info.port);
    info.obs_url = lens_page_url(app);
    if (auto ip = streaming::obs::detect_lan_ip(app)) info.setup_url = "http://" + *ip + ":" + port + "/setup";
    return info;
}

std::string serve_bridge_script(app::App& app) {
    std::cerr << "Qivo lens bridge: setup script fetched (streaming-PC setup step 1)\n";
    return build_bridge_script(app);
}

std::string build_setup_page(std::string_view command, std::string_view undo) {
    std::string body(kSetupBody);
    replace_all(body, "__CMD__", html_escape(command));
    replace_all(body, "__UNDO__", html_escape(undo));
    return setup_card_page({.title = "Qivo \u2014 streaming PC setup",
                            .width = "42rem",
                            .style = kSetupStyle,
                            .body = body,
                            .script = kSetupScript});
}

std::string build_setup_waiting_page(std::string_view address, std::string_view code) {
    std::string body(code.empty() ? kCrowdedBody : kWaitingBody);
    replace_all(body, "__ADDRESS__", html_escape(address));
    replace_all(body, "__CODE__", html_escape(code));
    return setup_card_page({.title = "Qivo setup \u2014 waiting for the gaming PC",
                            .head = "<meta http-equiv=\"refresh\" content=\"3\">\n",
                            .body = body});
}

const std::string& lens_asleep_page() {
    static const std::string page =
        setup_card_page({.title = "Qivo setup \u2014 asleep", .body = kAsleepBody});
    return page;
}

}  // namespace qivo::lens
