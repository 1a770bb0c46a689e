// The virtual camera's driver: what the classes root says is registered, the
// integrity check of the shipped library (the real one, against the digest
// the build made of it), the registration run and its answers, and the two
// commands as the front end calls them.
#include "lens/vcam_driver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/remote_config.hpp"
#include "app/service_requests.hpp"
#include "core/atomic_file.hpp"
#include "core/token.hpp"
#include "core/unicode.hpp"
#include "lens/lens_start.hpp"
#include "platform/com_registry.hpp"
#include "platform/linux/linux_com_registry.hpp"
#include "platform/headless/headless_elevated_runner.hpp"
#include "platform/linux/linux_elevated_runner.hpp"
#include "streaming/engine/streaming_state.hpp"
#include "support/dispatch_fixture.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "usage_service.hpp"
#include "support/build_paths.hpp"

namespace qivo::lens {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = VcamRegistration::Kind;

struct VcamDriver : ::testing::Test, testing::DispatchFixture {
    testing::TempDir tmp;
    testing::ScopedEnv data_home{"XDG_DATA_HOME", (tmp.path() / "data").c_str()};
    fs::path dll = tmp.path() / "app" / "binaries" / "qivo_framegate_x64.dll";
    std::shared_ptr<platform::HeadlessComRegistry> classes = std::make_shared<platform::HeadlessComRegistry>();
    std::shared_ptr<platform::RecordingElevatedRunner> runner = std::make_shared<platform::RecordingElevatedRunner>();
    std::shared_ptr<VcamEngine> engine = std::make_shared<VcamEngine>();

    VcamDriver() {
        fs::create_directories(dll.parent_path());
        fs::copy_file(QIVO_FRAMEGATE_DLL, dll);
        app->states().put(std::make_shared<VcamDriverPaths>(VcamDriverPaths{tmp.path() / "app", std::nullopt}));
        app->states().put<platform::ComRegistry>(classes);
        app->states().put<platform::ElevatedRunner>(runner);
        app->states().put(engine);
        app->states().put(streaming::engine::streaming_state_new(app->clock()));
        install();
    }
    ~VcamDriver() override { set_flag(true); }

    static void set_flag(bool on) { app::load_feature_flags(json{{"feature_flags", {{std::string(kVcamFlag), on}}}}); }
    void register_path(std::u16string value) { classes->set(kVcamClassKey, std::move(value)); }
    void register_path(const std::string& utf8) { register_path(utf8_to_utf16(utf8)); }
    VcamRegistration registration() { return read_vcam_registration(*app, dll); }

    // The runner answers with `code` and `err`; a success also registers the
    // library as the real tool would.
    void answer(int code, std::string err = {}, bool registers = true) {
        runner->answer_registrations([this, code, err, registers](const platform::DriverRegistrationRequest& r) {
            if (code == 0 && registers) {
                const bool unregister = r.arguments.back().find("'/u'") != std::string::npos;
                if (unregister)
                    classes->remove(kVcamClassKey);
                else
                    register_path(r.environment.at(0).second);
            }
            return Result<platform::ElevatedOutcome>(platform::ElevatedOutcome{code, err});
        });
    }
    void change_one_byte() {
        auto bytes = *read_file_bytes(dll);
        bytes[bytes.size() / 2] ^= 1;
        ASSERT_TRUE(write_file_atomically(dll, bytes));
    }
    // The camera's stored state: uninstalled until a reconcile sets it.
    VcamState camera_state() { return vcam_status_snapshot(*engine).state; }
};

TEST_F(VcamDriver, RegisteredPathsReadAsOursDanglingForeignOrNothing) {
    const fs::path other = tmp.path() / "old" / "qivo_framegate_x64.dll";
    fs::create_directories(other.parent_path());
    std::ofstream(other) << "an earlier copy";
    const fs::path gone = tmp.path() / "gone.dll";

    EXPECT_EQ(registration(), (VcamRegistration{Kind::NotRegistered, {}})) << "absent";
    struct Case {
        std::u16string value;
        VcamRegistration expected;
    } cases[] = {
        {utf8_to_utf16("\\\\?\\" + dll.string()), {Kind::Ours, {}}},
        {utf8_to_utf16((tmp.path() / "app" / "binaries" / ".." / "binaries" / "qivo_framegate_x64.dll").string()),
         {Kind::Ours, {}}},
        {utf8_to_utf16(dll.string()) + u'\0' + u'\0', {Kind::Ours, {}}},
        {u"\\\\?\\UNC\\srv\\s\\x.dll", {Kind::Dangling, "\\\\srv\\s\\x.dll"}},
        {utf8_to_utf16(gone.string()), {Kind::Dangling, gone.string()}},
        {utf8_to_utf16(other.string()), {Kind::Foreign, other.string()}},
        {std::u16string(3, u'\0'), {Kind::NotRegistered, {}}},
        {u"", {Kind::NotRegistered, {}}},
        {u"C:\\" + std::u16string(2045, u'a'), {Kind::Dangling, "C:\\" + std::string(2045, 'a')}},
        {u"C:\\" + std::u16string(2046, u'a'), {Kind::NotRegistered, {}}} /* 2049 units */,
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf16_to_utf8(c.value).substr(0, 80));
        register_path(c.value);
        EXPECT_EQ(registration(), c.expected);
        EXPECT_EQ(vcam_registration_live(*app, dll), c.expected.live());
    }
    fs::remove(dll);
    register_path(dll.string());
    EXPECT_EQ(registration(), (VcamRegistration{Kind::Dangling, dll.string()})) << "the file deleted";
}

TEST_F(VcamDriver, ScriptsCarryThePathOnlyInTheEnvironment) {
    const std::string head =
        "$ErrorActionPreference='Stop'; $p = Start-Process -FilePath regsvr32.exe -Verb RunAs -Wait -PassThru "
        "-WindowStyle Hidden -ArgumentList ";
    const fs::path tricky = "/opt/Qivo's \u2019quoted\u2019 app/binaries/qivo_framegate_x64.dll";
    for (bool unregister : {false, true}) {
        auto r = vcam_registration_request(tricky, unregister);
        EXPECT_EQ(r.program, "powershell");
        const std::string list = unregister ? R"(@('/u','/s', ('"' + $env:QIVO_VCAM_DLL + '"')))"
                                            : R"(@('/s', ('"' + $env:QIVO_VCAM_DLL + '"')))";
        EXPECT_EQ(r.arguments, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                                        "-Command", head + list + "; exit $p.ExitCode"}));
        EXPECT_EQ(r.environment, (std::vector<std::pair<std::string, std::string>>{{"QIVO_VCAM_DLL", tricky.string()}}));
        EXPECT_EQ(r.arguments.back().find("Qivo"), std::string::npos);
    }
}

TEST_F(VcamDriver, RegistrationAnswersBecomeTheirTexts) {
    struct Case {
        int code;
        std::string err;
        std::string expected;
    } cases[] = {
        {1223, "Start-Process : This command cannot be run due to the error: The operation was CANCELED by the user.",
         "The administrator prompt was declined."},
        {1, "operation canceled", "The administrator prompt was declined."},
        {5, "Access is denied.", "Windows refused the registration (code 5)."},
        {-2, "", "Windows refused the registration (code -2)."},
        {-2147024891, "\xff\xfe", "Windows refused the registration (code -2147024891)."},
    };
    for (bool unregister : {false, true}) {
        for (const auto& c : cases) {
            answer(c.code, c.err);
            auto st = run_regsvr32_elevated(*app, dll, unregister);
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error(), c.expected);
        }
    }
    answer(0);
    EXPECT_TRUE(run_regsvr32_elevated(*app, dll, false));

    platform::HeadlessShell other_shell;
    app::App other(other_shell, web::AppContext{});
    other.states().put<platform::ElevatedRunner>(std::make_shared<platform::LinuxElevatedRunner>());
    auto linux_form = run_regsvr32_elevated(other, dll, false);
    ASSERT_FALSE(linux_form);
    EXPECT_EQ(linux_form.error(), "couldn't launch the administrator prompt: no registration tool on this platform");
}

TEST_F(VcamDriver, RegisterChecksTheShippedFileBeforeAnythingRuns) {
    answer(0);
    const std::string integrity =
        "The virtual-camera driver failed its integrity check and was not registered \u2014 reinstall Qivo.";
    change_one_byte();
    for (const char* command : {"vcam_register", "vcam_unregister"}) {
        auto a = shell.invoke(command, "{}");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.text(), integrity) << command;
    }
    fs::remove(dll);
    auto missing = shell.invoke("vcam_register", "{}");
    EXPECT_EQ(missing.text(), "The Qivo VirtualCam driver is missing from this install (" + dll.string() + ").");
    EXPECT_TRUE(runner->registrations().empty());
    EXPECT_EQ(camera_state(), VcamState::Uninstalled) << "no reconcile on a failure";
}

TEST_F(VcamDriver, RegisterCommandRegistersReconcilesAndReports) {
    testing::UsageService service(*app, tmp.path());  // the usage event goes to 127.0.0.1

    answer(0, {}, /*registers=*/false);
    auto unregistered = shell.invoke("vcam_register", "{}");
    EXPECT_EQ(unregistered.text(), "Registration finished but the virtual camera didn't register \u2014 please try again.");
    EXPECT_EQ(camera_state(), VcamState::Uninstalled);

    answer(0);
    auto a = shell.invoke("vcam_register", "{}");
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(json::parse(a.json)["state"], "registered") << "the status after the reconcile";
    EXPECT_EQ(json::parse(a.json).size(), 11u);
    EXPECT_EQ(camera_state(), VcamState::Registered);
    EXPECT_EQ(registration().kind, Kind::Ours);
    ASSERT_EQ(runner->registrations().size(), 2u);
    EXPECT_EQ(runner->registrations()[1], vcam_registration_request(dll, false));

    auto reported = [&] { return service.events(); };
    for (int i = 0; i < 1000 && reported().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app->shutdown();
    EXPECT_EQ(reported(), (std::vector<json>{json{{"name", "vcam_registered"}, {"count", 1}}}));
}

TEST_F(VcamDriver, CommandsRefuseWhileDisabledOrRunning) {
    answer(0);
    set_flag(false);
    auto disabled = shell.invoke("vcam_register", "{}");
    EXPECT_EQ(disabled.text(), "The virtual camera is currently disabled by Qivo.");
    set_flag(true);

    register_path(dll.string());
    engine->running = true;
    auto running = shell.invoke("vcam_unregister", "{}");
    EXPECT_EQ(running.text(), "Turn off the virtual camera first.");
    EXPECT_TRUE(runner->registrations().empty());
    EXPECT_EQ(camera_state(), VcamState::Uninstalled);
    EXPECT_EQ(registration().kind, Kind::Ours);

    engine->running = false;
    auto a = shell.invoke("vcam_unregister", "{}");
    ASSERT_TRUE(a.ok) << a.text();
    EXPECT_EQ(registration().kind, Kind::NotRegistered);
    EXPECT_EQ(camera_state(), VcamState::NeedsInstall);
    ASSERT_EQ(runner->registrations().size(), 1u);
    EXPECT_EQ(runner->registrations()[0], vcam_registration_request(dll, true));
}

TEST(LinuxComRegistry, TheFileReadsBack) {
    testing::TempDir tmp;
    platform::LinuxComRegistry classes(tmp / "com_registry.json");
    EXPECT_EQ(classes.default_value(kVcamClassKey), std::nullopt) << "no file";
    ASSERT_TRUE(classes.set_default_value(kVcamClassKey, "/opt/q\u2019s/x.dll"));
    ASSERT_TRUE(classes.set_default_value("CLSID\\{other}\\InprocServer32", "/y.dll"));
    EXPECT_EQ(classes.default_value("clsid\\{f0af7510-0a2d-4351-a69e-9d6e1e446b95}\\inprocserver32"),
              u"/opt/q\u2019s/x.dll");
    EXPECT_EQ(fs::status(tmp / "com_registry.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(tmp / "com_registry.json") << "[not an object";
    EXPECT_EQ(classes.default_value(kVcamClassKey), std::nullopt);
}

}  // namespace
}  // namespace qivo::lens
