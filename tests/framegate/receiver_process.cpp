/*
 * Starts a helper program with its standard input and output on pipes and talks to it one text
 * line at a time. The Windows and POSIX halves keep the same contract, and the line exchange at
 * the end is built on whichever is compiled. Construction does not throw when a pipe or the
 * process cannot be made, so callers check started() first. Reads block without a time-out, and
 * replies are matched to commands only by order. Destruction closes the input, allows about five
 * seconds, then kills.
 */
#include "receiver_process.hpp"

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "support/build_paths.hpp"
#endif

namespace framegate::testing {

#if defined(_WIN32)

// The handles in pi are valid only while running is true.
struct ReceiverProcess::Impl {
    PROCESS_INFORMATION pi{};
    HANDLE in = nullptr;   // our end of its standard input
    HANDLE out = nullptr;  // our end of its standard output
    bool running = false;
};

std::string receiverPath() {
    char buf[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string self(buf, n);
    // Looks for the helper beside the test executable. Without a separator, npos + 1 wraps to 0
    // and the bare file name remains.
    return self.substr(0, self.find_last_of("\\/") + 1) + "qivo_fg_receiver.exe";
}

ReceiverProcess::ReceiverProcess() : impl_(std::make_unique<Impl>()) {
    // Both pipes are created inheritable, then our own ends are taken out of inheritance.
    // Otherwise the child would hold a writer to its own input and would not see it end when we
    // close ours.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    if (!::CreatePipe(&child_in, &impl_->in, &sa, 0)) return;
    if (!::CreatePipe(&impl_->out, &child_out, &sa, 0)) return;
    ::SetHandleInformation(impl_->in, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(impl_->out, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child_in;
    si.hStdOutput = child_out;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    // Quoted so that a path with spaces stays one argument.
    std::string cmd = "\"" + receiverPath() + "\"";
    // Our copies of the child's ends are closed right after this; an open child_out here would
    // keep readLine from seeing the end of output once the child exits.
    impl_->running = ::CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &impl_->pi);
    ::CloseHandle(child_in);
    ::CloseHandle(child_out);
}

ReceiverProcess::~ReceiverProcess() {
    // Closed before the wait, since the end of input is what asks the child to quit.
    if (impl_->in) ::CloseHandle(impl_->in);
    if (impl_->running) {
        if (::WaitForSingleObject(impl_->pi.hProcess, 5000) != WAIT_OBJECT_0) ::TerminateProcess(impl_->pi.hProcess, 1);
        ::WaitForSingleObject(impl_->pi.hProcess, INFINITE);
        ::CloseHandle(impl_->pi.hProcess);
        ::CloseHandle(impl_->pi.hThread);
    }
    if (impl_->out) ::CloseHandle(impl_->out);
}

bool ReceiverProcess::started() const { return impl_->running; }

void ReceiverProcess::send(const std::string& line) {
    std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(impl_->in, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Reads single bytes, so nothing past the newline is consumed and no buffer is kept between calls.
// Carriage returns are dropped, and an unfinished last line is discarded.
std::optional<std::string> ReceiverProcess::readLine() {
    std::string line;
    char c;
    DWORD n = 0;
    while (::ReadFile(impl_->out, &c, 1, &n, nullptr) && n == 1) {
        if (c == '\n') return line;
        if (c != '\r') line += c;
    }
    return std::nullopt;
}

// The process handle stays open until destruction, so this can be called again and gives the same
// code.
int ReceiverProcess::wait() {
    if (!impl_->running) return -1;
    ::WaitForSingleObject(impl_->pi.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(impl_->pi.hProcess, &code);
    return static_cast<int>(code);
}

void ReceiverProcess::kill() {
    if (impl_->running) ::TerminateProcess(impl_->pi.hProcess, 9);
}

#else

// A value in status means the child has been reaped. Its pid may then belong to another process,
// so kill and the destructor check status first.
struct ReceiverProcess::Impl {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    std::optional<int> status;
    std::string pending;
};

std::string receiverPath() { return qivo::testing::built::framegate_receiver(); }

ReceiverProcess::ReceiverProcess() : impl_(std::make_unique<Impl>()) {
    int to_child[2], from_child[2];
    // O_CLOEXEC keeps the original descriptors out of the helper; the dup2 copies on 0 and 1 do
    // not carry the flag and survive exec.
    if (::pipe2(to_child, O_CLOEXEC) != 0) return;
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return;
    }
    // Built before the fork, so the child has no memory to allocate between fork and exec.
    const std::string path = receiverPath();
    pid_t pid = ::fork();
    // If exec fails the child leaves with 127, without running the test program's exit handlers.
    // started() is still true then: readLine finds the end of output and wait() gives 127.
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    impl_->in = to_child[1];
    impl_->out = from_child[0];
    impl_->pid = pid;
    ::signal(SIGPIPE, SIG_IGN);
}

ReceiverProcess::~ReceiverProcess() {
    if (impl_->in >= 0) ::close(impl_->in);  // end of input: the receiver quits
    if (impl_->pid > 0 && !impl_->status) {
        // Polls 500 times at 10 ms, about five seconds; waitpid returns 0 while the child still
        // runs.
        for (int i = 0; i < 500; ++i) {
            int st = 0;
            if (::waitpid(impl_->pid, &st, WNOHANG) == impl_->pid) {
                impl_->status = st;
                break;
            }
            ::usleep(10'000);
        }
        if (!impl_->status) {
            ::kill(impl_->pid, SIGKILL);
            ::waitpid(impl_->pid, nullptr, 0);
        }
    }
    if (impl_->out >= 0) ::close(impl_->out);
}

bool ReceiverProcess::started() const { return impl_->pid > 0; }

void ReceiverProcess::send(const std::string& line) {
    std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(impl_->in, text.data() + done, text.size() - done);
        // The constructor ignores SIGPIPE, so writing to a dead child fails here instead of ending
        // the test program. The rest of the line is dropped.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> ReceiverProcess::readLine() {
    for (;;) {
        // One read may bring more than a line: from "frame 1\nfra" this returns "frame 1" and
        // keeps "fra" for the next call.
        if (auto nl = impl_->pending.find('\n'); nl != std::string::npos) {
            std::string line = impl_->pending.substr(0, nl);
            impl_->pending.erase(0, nl + 1);
            return line;
        }
        char buf[256];
        ssize_t n = ::read(impl_->out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        impl_->pending.append(buf, static_cast<std::size_t>(n));
    }
}

int ReceiverProcess::wait() {
    if (impl_->pid <= 0) return -1;
    if (!impl_->status) {
        int st = 0;
        ::waitpid(impl_->pid, &st, 0);
        impl_->status = st;
    }
    const int st = *impl_->status;
    // A child ended by a signal is reported the way shells do it: SIGKILL gives 128 + 9 = 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void ReceiverProcess::kill() {
    if (impl_->pid > 0 && !impl_->status) ::kill(impl_->pid, SIGKILL);
}

#endif

// Gives no value when the child closes its output without answering.
std::optional<std::string> ReceiverProcess::ask(const std::string& line) {
    send(line);
    return readLine();
}

}  // namespace framegate::testing
