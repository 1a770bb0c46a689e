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
//   camera <w> <h> [fps]  creates the camera through the C interface (frame
//                 rate 0 unless given; on Windows through the library's DLL
//                 beside this program): "valid" or "not valid"
//   frame <seed>  sends the camera the test image of that seed: "sent"
//   delete        deletes the camera: "deleted"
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

#include "../framegate/images.hpp"
#include "frame_buffer.hpp"
#include "framegate/framegate.h"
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

// The C interface as a sender program uses it: from the DLL on Windows, from
// the library linked in elsewhere.
struct CInterface {
    void* (*create)(int32_t, int32_t, float) = nullptr;
    void (*send)(void*, const void*) = nullptr;
    void (*remove)(void*) = nullptr;

    bool load() {
#if defined(_WIN32)
        if (create) return true;
        char buf[MAX_PATH];
        DWORD n = ::GetModuleFileNameA(nullptr, buf, MAX_PATH);
        std::string path(buf, n);
        path = path.substr(0, path.find_last_of("\\/") + 1) + "qivo_framegate_x64.dll";
        HMODULE dll = ::LoadLibraryA(path.c_str());
        if (!dll) return false;
        create = reinterpret_cast<decltype(create)>(reinterpret_cast<void*>(::GetProcAddress(dll, "fgCreateCamera")));
        send = reinterpret_cast<decltype(send)>(reinterpret_cast<void*>(::GetProcAddress(dll, "fgSendFrame")));
        remove = reinterpret_cast<decltype(remove)>(reinterpret_cast<void*>(::GetProcAddress(dll, "fgDeleteCamera")));
#else
        create = &fgCreateCamera;
        send = &fgSendFrame;
        remove = &fgDeleteCamera;
#endif
        return create && send && remove;
    }
};

}  // namespace

int main() {
    CInterface api;
    void* camera = nullptr;
    int cameraWidth = 0, cameraHeight = 0;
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
        } else if (command == "camera") {
            float fps = 0.0f;
            words >> cameraWidth >> cameraHeight;
            if (!(words >> fps)) fps = 0.0f;
            camera = api.load() ? api.create(cameraWidth, cameraHeight, fps) : nullptr;
            answer(camera ? "valid" : "not valid");
        } else if (command == "frame") {
            std::uint32_t seed = 0;
            words >> seed;
            if (camera) api.send(camera, framegate::testing::makeImage(cameraWidth, cameraHeight, seed).data());
            answer("sent");
        } else if (command == "delete") {
            if (camera) api.remove(camera);
            camera = nullptr;
            answer("deleted");
        } else if (command == "quit") {
            break;
        }
    }
    if (camera) api.remove(camera);
    buffer.release();
    return 0;
}
