// A camera application in miniature for the frame-buffer tests and
// benchmarks, run as a second process (native and Windows). It reads one
// command a line from standard input and answers a line each on standard
// output:
//   open          opens the frame buffer as a receiver, retrying for 5 s:
//                 "attached" or "no sender"
//   wait          waits at most 5 s for a frame newer than the last one it
//                 took: "frame <counter> <digest>" (FNV-1a 64 of the bottom-up
//                 bitmap, 16 hex digits), "same <counter>" when the sender
//                 sent nothing new, or "gone" when the sender went away
//   stamps <n>    takes n frames, then "stamps" followed by each frame's
//                 counter and the time it was picked up (counter ticks), and
//                 the counter's frequency
//   hold          takes the named mutex and ends itself at once, holding it
//   send <w> <h>  becomes a sender of that size instead: "valid" or "not valid"
//   quit          lets go and exits 0 (so does the end of input)
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "frame_buffer.hpp"
#include "os.hpp"
#include "timer.hpp"

namespace {

void answer(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string digest(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

[[noreturn]] void dieNow() {
#if defined(_WIN32)
    ::TerminateProcess(::GetCurrentProcess(), 9);
#else
    ::raise(SIGKILL);
#endif
    for (;;) {
    }
}

}  // namespace

int main() {
    framegate::FrameBuffer buffer;
    std::vector<std::uint8_t> bitmap;
    std::uint64_t last = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "open") {
            framegate::Timer timer;
            buffer = framegate::FrameBuffer::open();
            while (!buffer.valid() && timer.elapsed() < 5.0f) {
                framegate::Timer::sleep(0.01f);
                buffer = framegate::FrameBuffer::open();
            }
            if (buffer.valid()) {
                const std::size_t stride = (static_cast<std::size_t>(buffer.width()) * 3 + 3) & ~std::size_t{3};
                bitmap.assign(stride * static_cast<std::size_t>(buffer.height()), 0);
            }
            answer(buffer.valid() ? "attached" : "no sender");
        } else if (command == "wait") {
            if (!buffer.waitForNewFrame(last, 5.0f)) {
                answer("gone");
                continue;
            }
            std::uint64_t counter = 0;
            buffer.transferToDIB(bitmap.data(), &counter);
            if (counter == last) {
                answer("same " + std::to_string(counter));
                continue;
            }
            last = counter;
            answer("frame " + std::to_string(counter) + " " + digest(bitmap));
        } else if (command == "stamps") {
            int n = 0;
            words >> n;
            std::ostringstream out;
            out << "stamps";
            for (int i = 0; i < n; ++i) {
                if (!buffer.waitForNewFrame(last, 5.0f)) break;
                std::uint64_t counter = 0;
                buffer.transferToDIB(bitmap.data(), &counter);
                const std::int64_t now = framegate::os::timeSource().counter();
                if (counter == last) continue;
                last = counter;
                out << ' ' << counter << ' ' << now;
            }
            out << " frequency " << framegate::os::timeSource().frequency();
            answer(out.str());
        } else if (command == "hold") {
            auto mutex = framegate::os::openNamedMutex();
            if (mutex) mutex->lock();
            dieNow();
        } else if (command == "send") {
            int w = 0, h = 0;
            words >> w >> h;
            buffer = framegate::FrameBuffer::create(w, h, 0.0f);
            answer(buffer.valid() ? "valid" : "not valid");
        } else if (command == "quit") {
            break;
        }
    }
    buffer.release();
    return 0;
}
