// The Windows form: a named mutex and a named paging-file mapping in the
// caller's local namespace, threads of the system, the performance counter
// and a one-shot multimedia timer for millisecond sleeps.
#include <windows.h>
#include <mmsystem.h>

#include <new>

#include "os.hpp"

namespace framegate::os {

namespace {

constexpr const char* kMutexName = "Qivo VirtualCam/NamedMutex";
constexpr const char* kMappingName = "Qivo VirtualCam/SharedMemory";

class Win32Time final : public TimeSource {
public:
    std::int64_t counter() const override {
        LARGE_INTEGER v;
        ::QueryPerformanceCounter(&v);
        return v.QuadPart;
    }
    std::int64_t frequency() const override {
        LARGE_INTEGER v;
        ::QueryPerformanceFrequency(&v);
        return v.QuadPart;
    }
    // A one-shot multimedia timer of 1 ms resolution sets an event; plain
    // Sleep only when no event or timer can be had.
    void sleepMs(std::uint32_t ms) const override {
        HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!event) {
            ::Sleep(ms);
            return;
        }
        MMRESULT timer = ::timeSetEvent(ms, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0,
                                        TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
        if (timer == 0) {
            ::CloseHandle(event);
            ::Sleep(ms);
            return;
        }
        ::WaitForSingleObject(event, INFINITE);
        ::CloseHandle(event);
    }
};

class Win32Mutex final : public NamedMutex {
public:
    explicit Win32Mutex(HANDLE h) : h_(h) {}
    ~Win32Mutex() override { ::CloseHandle(h_); }
    // An abandoned mutex (WAIT_ABANDONED) is owned by the caller like any other.
    void lock() override { ::WaitForSingleObject(h_, INFINITE); }
    void unlock() override { ::ReleaseMutex(h_); }

private:
    HANDLE h_;
};

class Win32Mapping final : public Mapping {
public:
    explicit Win32Mapping(HANDLE h) : h_(h) {}
    ~Win32Mapping() override { ::CloseHandle(h_); }

private:
    HANDLE h_;
};

std::shared_ptr<std::uint8_t> mapView(HANDLE mapping) {
    void* p = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (!p) return nullptr;
    return std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t*>(p),
                                         [](std::uint8_t* q) { ::UnmapViewOfFile(q); });
}

class Win32Thread final : public Thread {
public:
    explicit Win32Thread(HANDLE h) : h_(h) {}
    ~Win32Thread() override { join(); }
    void join() override {
        if (h_) {
            ::WaitForSingleObject(h_, INFINITE);
            ::CloseHandle(h_);
            h_ = nullptr;
        }
    }

private:
    HANDLE h_;
};

DWORD WINAPI threadMain(LPVOID arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return 0;
}

}  // namespace

const TimeSource& systemTime() {
    static const Win32Time time;
    return time;
}

std::shared_ptr<NamedMutex> openNamedMutex() {
    HANDLE h = ::CreateMutexA(nullptr, FALSE, kMutexName);
    if (!h) return nullptr;
    return std::make_shared<Win32Mutex>(h);
}

std::optional<Region> createRegion(std::uint32_t size) {
    HANDLE h = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, kMappingName);
    if (!h) return std::nullopt;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        return std::nullopt;
    }
    auto mapping = std::make_shared<Win32Mapping>(h);
    auto view = mapView(h);
    if (!view) return std::nullopt;
    return Region{std::move(mapping), std::move(view), size};
}

std::optional<Region> openRegion() {
    HANDLE h = ::OpenFileMappingA(FILE_MAP_WRITE, FALSE, kMappingName);
    if (!h) return std::nullopt;
    auto mapping = std::make_shared<Win32Mapping>(h);
    auto view = mapView(h);
    if (!view) return std::nullopt;
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(view.get(), &info, sizeof info) == 0) return std::nullopt;
    return Region{std::move(mapping), std::move(view), static_cast<std::uint32_t>(info.RegionSize & 0xFFFFFFFFu)};
}

std::unique_ptr<Thread> startThread(std::function<void()> body) {
    auto* arg = new (std::nothrow) std::function<void()>(std::move(body));
    if (!arg) return nullptr;
    HANDLE h = ::CreateThread(nullptr, 0, threadMain, arg, 0, nullptr);
    if (!h) {
        delete arg;
        return nullptr;
    }
    return std::make_unique<Win32Thread>(h);
}

}  // namespace framegate::os
