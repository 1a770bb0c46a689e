/*
 * Finds the camera driver on disk, works out whether Windows has it registered, and registers or
 * unregisters it through an elevated regsvr32. Both changes first require the file to be present
 * and its SHA-256 to match the expected digest. Registration is then confirmed by reading the
 * registry again. The two bound commands wrap these steps and finish by reconciling the camera, so
 * the status they return reflects the change.
 */
#include "lens/vcam_driver.hpp"

#include <system_error>

#include "app/app.hpp"
#include "app/dispatcher.hpp"
#include "app/remote_config.hpp"
#include "app/telemetry.hpp"
#include "core/atomic_file.hpp"
#include "core/digest.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "game/text_file.hpp"
#include "lens/lens_start.hpp"
#include "platform/com_registry.hpp"
#include "streaming/engine/effective_config.hpp"

namespace qivo::lens {

namespace fs = std::filesystem;

namespace {

// Paths placed in the app's state take precedence; otherwise the defaults make the callers fall
// back to the executable's folder and the built-in digest.
VcamDriverPaths driver_paths(app::App& app) {
    if (auto paths = app.states().get<VcamDriverPaths>()) return *paths;
    return {};
}

// "\\?\UNC\server\share" is "\\server\share"; "\\?\C:\x" is "C:\x".
std::string strip_extended_prefix(std::string path) {
    // The longer prefix has to be tested first: a UNC path also matches the shorter one, which
    // would leave "UNC\server\share".
    if (path.starts_with("\\\\?\\UNC\\")) return "\\\\" + path.substr(8);
    if (path.starts_with("\\\\?\\")) return path.substr(4);
    return path;
}

// Canonical paths see through links and ".." parts. When either cannot be resolved, the texts are
// compared instead, ignoring ASCII case.
bool same_file(const fs::path& registered, const fs::path& located) {
    std::error_code ec1, ec2;
    const fs::path a = fs::canonical(registered, ec1);
    const fs::path b = fs::canonical(located, ec2);
    if (!ec1 && !ec2) return a == b;
    return ascii_iequals(game::path_text(registered), game::path_text(located));
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

Status missing_or_unverified(app::App& app, const fs::path& dll) {
    // Checked ahead of the digest so that an absent file gets its own message with the path, not
    // the integrity one.
    if (!metadata_readable(dll))
        return fail("The Qivo VirtualCam driver is missing from this install (" + game::path_text(dll) + ").");
    return verify_vcam_driver(app, dll);
}

// The camera brought in line with the effective lens settings, then its status.
VcamStatus reconciled_status(app::App& app) {
    reconcile_vcam(app, streaming::engine::engine_effective_config(app).lenses);
    return vcam_status(app);
}

}  // namespace

Result<fs::path> locate_vcam_driver(app::App& app) {
    const auto paths = driver_paths(app);
    fs::path dir;
    if (paths.resource_dir) {
        dir = *paths.resource_dir;
    } else {
        auto exe = current_exe();
        if (!exe) return fail("couldn't locate the Qivo VirtualCam driver: " + exe.error());
        dir = exe->parent_path();
    }
    // The path is only composed; whether a file exists there is left to the callers.
    return dir / fs::path(kVcamDriverRelative);
}

// No registry, a failed read, an overlong value and an empty one all give the default result.
// Otherwise the kind depends on the registered file: unreadable is Dangling, the same file as dll
// is Ours, another is Foreign. The latter two carry the path text.
VcamRegistration read_vcam_registration(app::App& app, const fs::path& dll) {
    auto registry = app.states().get<platform::ComRegistry>();
    if (!registry) return {};
    auto units = registry->default_value(kVcamClassKey);
    if (!units || units->size() > kVcamRegistrationMaxUnits) return {};
    while (!units->empty() && units->back() == u'\0') units->pop_back();
    // Trailing NULs are gone by now, so a value made of nothing else counts as empty too.
    if (units->empty()) return {};
    std::string text = strip_extended_prefix(utf16_to_utf8(*units));
    const fs::path registered(text);
    // Has to precede the comparison, whose text fallback could otherwise report a registered but
    // vanished file as Ours.
    if (!metadata_readable(registered)) return {VcamRegistration::Kind::Dangling, std::move(text)};
    if (same_file(registered, dll)) return {VcamRegistration::Kind::Ours, {}};
    return {VcamRegistration::Kind::Foreign, std::move(text)};
}

bool vcam_registration_live(app::App& app, const fs::path& dll) { return read_vcam_registration(app, dll).live(); }

// Hashes the whole file and compares hex digits without regard to case. An unreadable file gives
// the same message as a wrong digest.
Status verify_vcam_driver(app::App& app, const fs::path& dll) {
    auto bytes = read_file_bytes(dll);
    if (!bytes) return fail(std::string(kVcamIntegrityText));
    const auto paths = driver_paths(app);
    const std::string expected = paths.digest ? *paths.digest : std::string(built_vcam_driver_digest());
    if (!ascii_iequals(sha256_hex(*bytes), expected)) return fail(std::string(kVcamIntegrityText));
    return {};
}

platform::DriverRegistrationRequest vcam_registration_request(const fs::path& dll, bool unregister) {
    // The script names an environment variable instead of containing the path, so quotes or other
    // special characters in a folder name cannot alter the script. The added double quotes keep a
    // path with spaces as one regsvr32 argument. /s suppresses its dialogs and /u unregisters.
    const std::string list = unregister ? R"(@('/u','/s', ('"' + $env:QIVO_VCAM_DLL + '"')))"
                                        : R"(@('/s', ('"' + $env:QIVO_VCAM_DLL + '"')))";
    // -Wait and -PassThru make the exit code of regsvr32 available, and the script ends with it.
    // With 'Stop', a failed launch such as a declined prompt ends the script as an error instead
    // of running on.
    std::string script =
        "$ErrorActionPreference='Stop'; $p = Start-Process -FilePath regsvr32.exe -Verb RunAs -Wait -PassThru "
        "-WindowStyle Hidden -ArgumentList " +
        list + "; exit $p.ExitCode";
    return platform::DriverRegistrationRequest{
        "powershell",
        {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", std::move(script)},
        {{std::string(kVcamDllVariable), game::path_text(dll)}}};
}

Status run_regsvr32_elevated(app::App& app, const fs::path& dll, bool unregister) {
    auto runner = app.states().get<platform::ElevatedRunner>();
    if (!runner) return fail("couldn't launch the administrator prompt: " + std::string(platform::kNoRegistrationTool));
    auto outcome = runner->register_driver(vcam_registration_request(dll, unregister));
    if (!outcome) return fail("couldn't launch the administrator prompt: " + outcome.error());
    if (outcome->exit_code == 0) return {};
    // A declined prompt is recognised by its error text: "canceled" and "cancelled" both contain
    // "cancel" in any casing. Other failures are reported with their exit code.
    if (ascii_lower(game::lossy_utf8(outcome->standard_error)).find("cancel") != std::string::npos)
        return fail(std::string(kVcamDeclinedText));
    return fail("Windows refused the registration (code " + std::to_string(outcome->exit_code) + ").");
}

Status register_vcam_driver(app::App& app) {
    auto dll = locate_vcam_driver(app);
    if (!dll) return fail(dll.error());
    if (auto st = missing_or_unverified(app, *dll); !st) return st;
    if (auto st = run_regsvr32_elevated(app, *dll, false); !st) return st;
    // Exit code 0 alone is not enough; the registry must now lead to this very file.
    if (!vcam_registration_live(app, *dll)) return fail(std::string(kVcamNotLiveText));
    return {};
}

Status unregister_vcam_driver(app::App& app) {
    auto dll = locate_vcam_driver(app);
    if (!dll) return fail(dll.error());
    if (auto st = missing_or_unverified(app, *dll); !st) return st;
    return run_regsvr32_elevated(app, *dll, true);
}

Result<VcamStatus> vcam_register(app::App& app) {
    // Only registering depends on the feature flag; unregistering stays possible when it is off.
    if (!app::feature_flag(kVcamFlag, true)) return fail(std::string(kVcamDisabledText));
    if (auto st = register_vcam_driver(app); !st) return fail(st.error());
    app::track_event(app, "vcam_registered");
    return reconciled_status(app);
}

Result<VcamStatus> vcam_unregister(app::App& app) {
    // A running camera has the driver in use, so it must be turned off before the registration is
    // removed.
    if (auto engine = app.states().get<VcamEngine>(); engine && engine->running.load())
        return fail(std::string(kVcamTurnOffFirstText));
    if (auto st = unregister_vcam_driver(app); !st) return fail(st.error());
    return reconciled_status(app);
}

void bind_vcam_driver_commands(app::Dispatcher& d) {
    d.bind("vcam_register", [](app::CallContext& c) { return app::to_reply(vcam_register(c.app())); });
    d.bind("vcam_unregister", [](app::CallContext& c) { return app::to_reply(vcam_unregister(c.app())); });
}

}  // namespace qivo::lens
