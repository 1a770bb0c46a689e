#pragma once
// Network namespaces of a test's own, joined by veth pairs on private test
// addresses (nothing leaves the machine), removed when the object ends
// however the test ends. A test that needs a local network address makes
// one here instead of relying on the machine's own network, and skips with
// error() where namespaces cannot be made (root and iproute2 are needed).
// Code runs in a namespace on a thread of its own (a namespace is a
// thread's), and the sockets it makes stay in it; a program runs in one
// through command().
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qivo::testing {

class TestNetwork {
public:
    // One namespace for each of `roles`, its loopback up.
    explicit TestNetwork(std::initializer_list<std::string> roles) {
        // Named for this object alone: the names live in one folder for the
        // whole machine, and a test in a process namespace of its own has
        // the same process id as every other such test.
        static std::atomic<int> serial{0};
        static const unsigned tag = std::random_device{}();
        const std::string base = "qivo-net-" + std::to_string(::getpid()) + "-" + std::to_string(tag % 1000000) +
                                 "-" + std::to_string(serial++);
        for (const auto& role : roles) {
            const std::string ns = base + "-" + role;
            if (!run("ip netns add " + ns)) {
                error_ = "cannot make a network namespace (ip netns add " + ns + " failed; root and iproute2 needed)";
                return;
            }
            made_.push_back(ns);
            names_[role] = ns;
            if (!step("ip -n " + ns + " link set lo up")) return;
        }
    }
    ~TestNetwork() {
        for (const auto& ns : made_) run("ip netns delete " + ns);
    }
    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;

    // A veth pair between the namespaces of roles `a` and `b`, `a_ends` and
    // `b_ends` its two ends, with the /24 addresses given, both up. False
    // (and error() says why) when a step fails or an earlier one did.
    bool link(const std::string& a, const std::string& a_end, const std::string& a_address, const std::string& b,
              const std::string& b_end, const std::string& b_address) {
        return ok() && step("ip -n " + name(a) + " link add " + a_end + " type veth peer name " + b_end + " netns " +
                            name(b)) &&
               step("ip -n " + name(a) + " addr add " + a_address + "/24 dev " + a_end) &&
               step("ip -n " + name(b) + " addr add " + b_address + "/24 dev " + b_end) &&
               step("ip -n " + name(a) + " link set " + a_end + " up") &&
               step("ip -n " + name(b) + " link set " + b_end + " up");
    }
    // The default route of role `role`'s namespace, through `gateway`.
    bool route(const std::string& role, const std::string& gateway) {
        return ok() && step("ip -n " + name(role) + " route add default via " + gateway);
    }

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The namespace's name of `role` (empty before it was made).
    std::string name(const std::string& role) const {
        auto at = names_.find(role);
        return at == names_.end() ? std::string() : at->second;
    }

    // Runs `work` on a thread inside namespace `ns`; false when it cannot enter.
    static bool in(const std::string& ns, const std::function<void()>& work) {
        bool entered = false;
        std::thread([&] {
            const int fd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            entered = ::setns(fd, CLONE_NEWNET) == 0;
            ::close(fd);
            if (entered) work();
        }).join();
        return entered;
    }
    // The program and arguments that run `program` in role `role`'s
    // namespace (the program itself takes the command's process).
    std::pair<std::string, std::vector<std::string>> command(const std::string& role, const std::string& program,
                                                             std::vector<std::string> args = {}) const {
        std::vector<std::string> all{"netns", "exec", name(role), program};
        all.insert(all.end(), args.begin(), args.end());
        return {"/usr/bin/ip", all};
    }

private:
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    bool step(const std::string& command) {
        if (run(command)) return true;
        error_ = "cannot set the test network up: " + command;
        return false;
    }

    std::string error_;
    std::vector<std::string> made_;
    std::map<std::string, std::string> names_;
};

// One PC on a home network of the test's own: role "pc" at `kTestLanAddress`,
// with its default route through the router's namespace (role "router"), so
// that a look-up of the PC's own LAN address by a UDP connect toward an
// outside address finds `kTestLanAddress`. Nothing goes out: the router
// forwards nothing.
inline constexpr const char* kTestLanAddress = "10.231.9.2";
inline constexpr const char* kTestLanRouter = "10.231.9.1";

class TestLan : public TestNetwork {
public:
    TestLan() : TestNetwork({"pc", "router"}) {
        if (link("pc", "lan0", kTestLanAddress, "router", "lan1", kTestLanRouter)) route("pc", kTestLanRouter);
    }
    std::string pc() const { return name("pc"); }
};

}  // namespace qivo::testing
