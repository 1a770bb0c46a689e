#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/net_proxy.hpp"
#include "platform/linux/linux_registry.hpp"
#include "support/temp_dir.hpp"

namespace qivo {
namespace {

using platform::Hive;
using platform::LinuxRegistry;
using platform::LinuxRegistryOptions;

constexpr std::string_view kSteam = "Software\\Valve\\Steam";
constexpr std::string_view kInternet = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::string_view kVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

using testing::write_file;

struct Env {
    std::map<std::string, std::string> vars;
    std::function<std::optional<std::string>(const char*)> fn() const {
        return [vars = vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }
};

LinuxRegistry registry_with(const testing::TempDir& dir, Env env = {}) {
    LinuxRegistryOptions o;
    o.steam_registry = dir / "registry.vdf";
    o.os_release = dir / "os-release";
    o.env = env.fn();
    return LinuxRegistry(o);
}

constexpr const char* kRegistryVdf = R"("Registry"
{
	"HKCU"
	{
		"Software"
		{
			"Valve"
			{
				"Steam"
				{
					"SteamExe"		"/home/player/.local/share/Steam/steam.sh"
					"SteamPath"		"/home/player/.local/share/Steam"
					"language"		"english"
					// a comment line
					"ActiveProcess"
					{
						"pid"		"4242"
						"ActiveUser"		"123456789"
						"SteamClientDll"		"C:\\Program Files\\Steam\\steamclient.dll"
					}
					"Apps"
					{
						"730"
						{
							"Running"		"0"
						}
					}
				}
			}
		}
	}
}
)";

TEST(LinuxRegistry, ReadsTheValveKeysFromSteamsRegistryFile) {
    testing::TempDir dir;
    write_file(dir / "registry.vdf", kRegistryVdf);
    auto reg = registry_with(dir);
    EXPECT_EQ(reg.get_string(Hive::CurrentUser, kSteam, "SteamPath"), "/home/player/.local/share/Steam");
    EXPECT_EQ(reg.get_string(Hive::CurrentUser, "software\\valve\\STEAM", "steamexe"),
              "/home/player/.local/share/Steam/steam.sh");
    EXPECT_EQ(reg.get_dword(Hive::CurrentUser, "Software\\Valve\\Steam\\ActiveProcess", "ActiveUser"), 123456789u);
    EXPECT_EQ(reg.get_dword(Hive::CurrentUser, "Software\\Valve\\Steam\\ActiveProcess", "pid"), 4242u);
    EXPECT_EQ(reg.get_string(Hive::CurrentUser, "Software\\Valve\\Steam\\ActiveProcess", "SteamClientDll"),
              "C:\\Program Files\\Steam\\steamclient.dll");
    EXPECT_EQ(reg.get_string(Hive::CurrentUser, "Software\\Valve\\Steam\\Apps\\730", "Running"), "0");
    // Absent values, a block asked for as a value, the other hive.
    EXPECT_FALSE(reg.get(Hive::CurrentUser, kSteam, "NoSuchValue").has_value());
    EXPECT_FALSE(reg.get(Hive::CurrentUser, kSteam, "ActiveProcess").has_value());
    EXPECT_FALSE(reg.get(Hive::CurrentUser, "Software\\Valve\\Nope", "SteamPath").has_value());
    EXPECT_FALSE(reg.get(Hive::LocalMachine, kSteam, "SteamPath").has_value());
}

TEST(LinuxRegistry, UnreadableRegistryFilesGiveNothing) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"missing", ""},
        {"unterminated string", "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"SteamPath\" \"/x"},
        {"unbalanced braces", "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"SteamPath\" \"/x\" }"},
        {"not UTF-8", "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"SteamPath\" \"/\xff\" } } } } }"},
        {"ActiveUser not a number", "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"ActiveProcess\" "
                                    "{ \"ActiveUser\" \"12x\" } } } } } }"},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        if (!c.text.empty()) write_file(dir / "registry.vdf", c.text);
        auto reg = registry_with(dir);
        EXPECT_FALSE(reg.get(Hive::CurrentUser, kSteam, "SteamPath").has_value()) << c.name;
        EXPECT_FALSE(reg.get(Hive::CurrentUser, "Software\\Valve\\Steam\\ActiveProcess", "ActiveUser").has_value())
            << c.name;
    }
}

TEST(LinuxRegistry, InternetSettingsComeFromTheProxyEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::uint32_t enable;
        std::string server;
        std::string route;  // what the route table makes of it
    } cases[] = {
        {{}, 0, "", "none"},
        {{{"http_proxy", "   "}}, 0, "", "none"},
        {{{"http_proxy", "http://10.0.0.1:3128/"}}, 1, "http=http://10.0.0.1:3128/", "http 10.0.0.1:3128"},
        {{{"HTTP_PROXY", "10.0.0.1:3128"}}, 1, "http=10.0.0.1:3128", "http 10.0.0.1:3128"},
        {{{"http_proxy", "10.0.0.1:1"}, {"HTTP_PROXY", "10.0.0.2:2"}}, 1, "http=10.0.0.1:1", "http 10.0.0.1:1"},
        {{{"http_proxy", "10.0.0.1:1"}, {"https_proxy", "http://u:p@10.0.0.2:2"}},
         1,
         "http=10.0.0.1:1;https=http://u:p@10.0.0.2:2",
         "http 10.0.0.2:2 (u)"},
        {{{"all_proxy", "socks5h://10.0.0.3:1080"}}, 1, "socks=10.0.0.3:1080", "socks5 10.0.0.3:1080"},
        {{{"ALL_PROXY", "socks5://u:p@10.0.0.3:1080"}}, 1, "socks=u:p@10.0.0.3:1080", "socks5 10.0.0.3:1080 (u)"},
        {{{"all_proxy", "http://10.0.0.4:8080"}}, 1, "http=http://10.0.0.4:8080", "http 10.0.0.4:8080"},
        {{{"all_proxy", "socks4://10.0.0.4:1080"}}, 0, "", "none"},
        {{{"https_proxy", "https://10.0.0.5:443"}}, 1, "https=https://10.0.0.5:443", "none"},
        {{{"http_proxy", "10.0.0.1:1;bad"}}, 0, "", "none"},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        auto reg = registry_with(dir, Env{c.env});
        std::string label = c.env.empty() ? "(no proxy variables)" : c.env.begin()->first + "=" + c.env.begin()->second;
        EXPECT_EQ(reg.get_dword(Hive::CurrentUser, kInternet, "ProxyEnable"), c.enable) << label;
        EXPECT_EQ(reg.get_string(Hive::CurrentUser, kInternet, "ProxyServer").value_or(""), c.server) << label;
        auto route = app::parse_proxy_server_value(c.server);
        std::string got = "none";
        if (route) {
            got = (route->kind == app::ProxyKind::Socks5 ? "socks5 " : "http ") + route->address();
            if (route->credentials) got += " (" + route->credentials->user + ")";
        }
        EXPECT_EQ(got, c.route) << label;
    }
}

TEST(LinuxRegistry, ProxyOverrideListsNoProxy) {
    testing::TempDir dir;
    auto reg = registry_with(dir, Env{{{"NO_PROXY", " localhost, .corp ,,10.0.0.0/8 "}}});
    EXPECT_EQ(reg.get_string(Hive::CurrentUser, kInternet, "ProxyOverride"), "localhost;.corp;10.0.0.0/8");
    auto none = registry_with(dir);
    EXPECT_FALSE(none.get(Hive::CurrentUser, kInternet, "ProxyOverride").has_value());
}

TEST(LinuxRegistry, OsVersionComesFromTheReleaseFile) {
    testing::TempDir dir;
    write_file(dir / "os-release",
               "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
               "VERSION='12 (bookworm)'\n# comment\nID=debian\n");
    auto reg = registry_with(dir);
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, kVersion, "ProductName"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, kVersion, "DisplayVersion"), "12 (bookworm)");
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, kVersion, "CurrentBuild"), "12");
    EXPECT_FALSE(reg.get(Hive::LocalMachine, kVersion, "EditionID").has_value());

    write_file(dir / "os-release", "NAME=Arch\nBUILD_ID=rolling\n");
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, kVersion, "ProductName"), "Arch");
    EXPECT_EQ(reg.get_string(Hive::LocalMachine, kVersion, "CurrentBuild"), "rolling");
    EXPECT_FALSE(reg.get(Hive::LocalMachine, kVersion, "DisplayVersion").has_value());
}

}  // namespace
}  // namespace qivo
