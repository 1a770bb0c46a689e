// The program itself under a long stream of game posts and with its
// descriptors used up, and what it does with its settings and data files.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

#include "streaming/clients/ws_connect.hpp"
#include "support/game_link.hpp"
#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/build_paths.hpp"

namespace qivo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::EnvChange;
using testing::RawConnection;
using testing::TempDir;
using testing::wait_for_game_link;

const std::string kToken = "0123456789abcdef0123456789abcdef";

fs::path data_folder(const TempDir& data) { return data.path() / "app.qivo"; }

void write_settings(const TempDir& data, const std::string& bytes) {
    testing::write_file(data_folder(data) / "qivo.json", bytes);
}

std::string settings_with_token() {
    return R"({"gsi":{"installed":true,"port":42775,"token":")" + kToken + R"("}})";
}

EnvChange program_env(const TempDir& data) {
    EnvChange env = testing::app_env(data.path().string());
    // Freed memory goes back to use at once under the address sanitizer too.
    std::string asan = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old) asan = std::string(old) + ":" + asan;
    env.set["ASAN_OPTIONS"] = asan;
    return env;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::size_t resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    return 0;
}

// User and system time the process has used.
std::chrono::milliseconds cpu_time(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return std::chrono::milliseconds((utime + stime) * 1000 / static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK)));
}

// A game post of a live round with ten players, as a spectating game sends.
std::string game_post(int n) {
    std::string players;
    for (int i = 0; i < 10; ++i) {
        if (i) players += ",";
        players += R"("765611980000000)" + std::to_string(10 + i) + R"(":{"name":"player)" + std::to_string(i) +
                   R"(","observer_slot":)" + std::to_string(i) + R"(,"team":")" + (i < 5 ? "T" : "CT") +
                   R"(","match_stats":{"kills":)" + std::to_string(n % 30) +
                   R"(,"assists":2,"deaths":5,"mvps":1,"score":20},"state":{"health":)" + std::to_string(100 - n % 100) +
                   R"(,"armor":100,"helmet":true,"flashed":0,"burning":0,"money":)" + std::to_string(800 + n % 5000) +
                   R"(,"round_kills":0,"round_killhs":0,"equip_value":4700},"weapons":{"weapon_0":{"name":"weapon_knife",)"
                   R"("type":"Knife","state":"holstered"},"weapon_1":{"name":"weapon_ak47","type":"Rifle","ammo_clip":)" +
                   std::to_string(n % 30) + R"(,"ammo_clip_max":30,"ammo_reserve":90,"state":"active"}}})";
    }
    return R"({"provider":{"name":"Counter-Strike 2","appid":730,"steamid":"76561198000000001","timestamp":)" +
           std::to_string(1700000000 + n) + R"(},"map":{"mode":"competitive","name":"de_mirage","phase":"live","round":)" +
           std::to_string(n % 24) + R"(,"team_ct":{"score":)" + std::to_string(n % 13) + R"(},"team_t":{"score":3}},)"
           R"("round":{"phase":")" + (n % 2 ? "live" : "freezetime") + R"("},"allplayers":{)" + players +
           R"(},"auth":{"token":")" + kToken + R"("}})";
}

std::string post_request(std::uint16_t port, const std::string& body) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void stop(ChildProcess& app) {
    app.signal(SIGTERM);
    auto code = app.wait(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << app.err();
}

TEST(ServerUnderLoad, MemoryStaysFlatOverTenThousandPosts) {
#if defined(__SANITIZE_ADDRESS__)
    // The address checker holds freed blocks in its quarantine, so resident
    // memory grows by design there; the plain build checks it.
    GTEST_SKIP() << "resident size is not meaningful under the address checker's quarantine";
#endif
    TempDir data;
    write_settings(data, settings_with_token());
    ChildProcess app(QIVO_EXE, {}, program_env(data));
    auto port = wait_for_game_link(app);
    ASSERT_TRUE(port.has_value()) << app.err();

    RawConnection game(*port);
    auto post = [&](int n) {
        ASSERT_TRUE(game.send(post_request(*port, game_post(n))));
        auto reply = game.read_reply();
        ASSERT_TRUE(reply.has_value()) << n;
        ASSERT_EQ(reply->status, 200u) << n;
    };
    int n = 0;
    for (; n < 100; ++n) ASSERT_NO_FATAL_FAILURE(post(n));
    const std::size_t settled = resident_kib(app.pid());
    for (; n < 10'100; ++n) ASSERT_NO_FATAL_FAILURE(post(n));
    const std::size_t after = resident_kib(app.pid());

    EXPECT_LT(after, settled + 5 * 1024) << "resident memory grew from " << settled << " KiB to " << after << " KiB";
    stop(app);
}

TEST(ServerUnderLoad, OutOfDescriptorsTheGameIsStillServedWithoutSpinning) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker opens a pipe to read an object's type;
    // with no descriptor left it takes every such check for a fault and ends
    // the program.
    GTEST_SKIP() << "needs a program built without the sanitizers";
#endif
    TempDir data;
    write_settings(data, settings_with_token());
    ChildProcess app(QIVO_EXE, {}, program_env(data));
    auto port = wait_for_game_link(app);
    ASSERT_TRUE(port.has_value()) << app.err();

    // Leave the program a few descriptors more than it uses now, then hold
    // many more connections than that.
    std::size_t open_fds = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(app.pid()) + "/fd"))
        ++open_fds;
    rlimit old{};
    ASSERT_EQ(::prlimit(app.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    rlimit low{open_fds + 24, old.rlim_max};
    ASSERT_EQ(::prlimit(app.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    std::vector<std::unique_ptr<RawConnection>> crowd;
    for (std::size_t i = 0; i < low.rlim_cur + 200; ++i) {
        crowd.push_back(std::make_unique<RawConnection>(*port));
        ASSERT_TRUE(crowd.back()->connected()) << i << ": " << std::strerror(errno);
    }

    for (int n = 0; n < 10; ++n) {
        auto r = testing::http_request(*port, "POST", "/", game_post(n));
        ASSERT_TRUE(r.has_value()) << n << "\n" << app.err();
        EXPECT_EQ(r->status, 200u) << n;
    }
    // Still holding the crowd: the server waits, it does not spin.
    const auto cpu_before = cpu_time(app.pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LT(cpu_time(app.pid()) - cpu_before, 300ms);
    crowd.clear();
    stop(app);
}

// Remote lens viewers that never read while the relay source sends large
// pictures: the program keeps at most one picture per viewer, and takes in
// no more viewers than its bound.
TEST(ServerUnderLoad, StalledLensViewersHoldLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "resident size is not meaningful under the address checker's quarantine";
#endif
    const std::string lens_token = "33333333333333333333333333333333";
    TempDir data;
    write_settings(data, R"({"gsi":{"installed":true,"port":42775,"token":")" + kToken +
                             R"("},"lens":{"token":")" + lens_token + R"("}})");
    ChildProcess app(QIVO_EXE, {}, program_env(data));
    auto port = wait_for_game_link(app);
    ASSERT_TRUE(port.has_value()) << app.err();
    const std::string base = "ws://127.0.0.1:" + std::to_string(*port) + "/lens/ws?token=" + lens_token;
    auto relay = streaming::chat::ws_connect(base + "&relay=1");
    ASSERT_TRUE(relay) << app.err();

    // Each viewer opens its socket with a small receive window and never
    // reads a byte of what comes back; a picture goes out after each one,
    // so that each viewer stalls on a picture of its own. Pictures of
    // 512 KiB, a relay JPEG of good quality.
    std::this_thread::sleep_for(300ms);
    const std::size_t before = resident_kib(app.pid());
    std::size_t peak = before;
    std::vector<int> viewers;
    for (int i = 0; i < 120; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        viewers.push_back(fd);
        int window = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(*port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string upgrade = "GET /lens/ws?view=1&token=" + lens_token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(*port) +
                                    "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        ASSERT_EQ(::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
        std::this_thread::sleep_for(15ms);
        std::string picture(512 << 10, static_cast<char>('a' + i % 26));
        picture.replace(0, 4, std::to_string(1000 + i));
        ASSERT_TRUE(relay->send_binary(picture)) << i;
        peak = std::max(peak, resident_kib(app.pid()));
    }
    std::this_thread::sleep_for(300ms);
    peak = std::max(peak, resident_kib(app.pid()));
    EXPECT_LT(peak, before + 50 * 1024) << "resident memory rose from " << before << " KiB to " << peak << " KiB";
    for (int fd : viewers) ::close(fd);
    stop(app);
}

TEST(DataFiles, FolderAndDatabaseAreTheUsersAlone) {
    TempDir data;
    fs::create_directories(data_folder(data));
    fs::permissions(data_folder(data), fs::perms(0755));
    ChildProcess app(QIVO_EXE, {}, program_env(data));
    const fs::path db = data_folder(data) / "stats.db";
    bool wal = false;
    for (auto deadline = std::chrono::steady_clock::now() + 30s; !wal && std::chrono::steady_clock::now() < deadline;)
        if (!(wal = fs::exists(db.string() + "-wal") && fs::exists(db.string() + "-shm"))) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(wal) << app.err();
    EXPECT_EQ(mode_of(data_folder(data)), 0700u);
    for (const std::string suffix : {"", "-wal", "-shm"}) EXPECT_EQ(mode_of(db.string() + suffix), 0600u) << suffix;
    stop(app);
}

// A settings file that the program may not read is never replaced: its bytes,
// and so the game's token, survive a start and a stop, and the program says
// why in one line. Run as an ordinary user: root reads any file.
TEST(DataFiles, UnreadableSettingsSurviveAStartAndAStop) {
    TempDir data;
    const std::string original = settings_with_token();
    const std::string backup = R"({"gsi":{"installed":false,"port":42775,"token":"ffffffffffffffffffffffffffffffff"}})";
    write_settings(data, original);
    testing::write_file(data_folder(data) / "qivo.json.bak", backup);
    const fs::path primary = data_folder(data) / "qivo.json";
    fs::permissions(primary, fs::perms::none);

    EnvChange env = program_env(data);
    env.set["HOME"] = data.path().string();
    env.set["XDG_RUNTIME_DIR"] = (data.path() / "run").string();
    fs::create_directories(data.path() / "run");
    fs::permissions(data.path() / "run", fs::perms(0700));
    std::string exe = QIVO_EXE;
    std::vector<std::string> args;
    if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        for (const auto& entry : fs::recursive_directory_iterator(data.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(data.path().c_str(), kNobody, kNobody), 0);
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", exe};
        exe = "/usr/bin/setpriv";
    }
    ChildProcess app(exe, args, env);
    ASSERT_TRUE(app.wait_for_stderr("cannot be read (Permission denied (os error 13))", 30s)) << app.err();
    ASSERT_TRUE(wait_for_game_link(app).has_value()) << app.err();
    stop(app);

    fs::permissions(primary, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testing::read_file(primary), original);
    EXPECT_EQ(testing::read_file(data_folder(data) / "qivo.json.bak"), backup);
    const std::string err = app.err();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = err.find("cannot be read", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 1u) << err;
}

}  // namespace
}  // namespace qivo
