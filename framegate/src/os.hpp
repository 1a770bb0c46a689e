#pragma once
// What the library needs of the operating system, in one place: the named
// mutex, the named shared region, threads, the performance counter and a
// millisecond sleep. os_win32.cpp holds the Windows form (kernel objects and
// the multimedia timer), os_posix.cpp the POSIX one (shared memory objects
// and a robust process-shared mutex).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace framegate::os {

// A monotonic counter, its frequency, and a sleep of whole milliseconds.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual std::int64_t counter() const = 0;
    virtual std::int64_t frequency() const = 0;
    virtual void sleepMs(std::uint32_t ms) const = 0;
};

// The system's performance counter and millisecond sleep.
const TimeSource& systemTime();
// The time source the library uses: the system's unless one was installed.
const TimeSource& timeSource();
// Installs `source` for the whole process (null: the system's again). Only
// tests install their own; the caller keeps it alive while installed.
void installTimeSource(const TimeSource* source);

// The one named mutex that guards the shared region in every process.
class NamedMutex {
public:
    virtual ~NamedMutex() = default;
    // Waits without limit. A mutex left locked by a process that died is
    // taken over.
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// Creates the named mutex or opens it when it exists; null when neither works.
std::shared_ptr<NamedMutex> openNamedMutex();

// The handle on the named region (the file mapping). The sender's handle
// also keeps the name: it goes when that handle is closed.
class Mapping {
public:
    virtual ~Mapping() = default;
};

struct Region {
    std::shared_ptr<Mapping> mapping;
    std::shared_ptr<std::uint8_t> view;  // unmapped when the last holder goes
    std::uint32_t size = 0;
};

// The sender's region of `size` bytes, zero-filled, created exclusively:
// nothing when the name is taken by a living sender or the system refuses.
// Called with the named mutex held.
std::optional<Region> createRegion(std::uint32_t size);
// A receiver's view of the existing region, its size as the system maps it
// (whole pages); nothing when there is none.
std::optional<Region> openRegion();

// A thread that runs one body; joined by join() or when the object goes.
class Thread {
public:
    virtual ~Thread() = default;
    virtual void join() = 0;
};

// Starts `body` on a new thread; null when the system refuses to start one.
std::unique_ptr<Thread> startThread(std::function<void()> body);

}  // namespace framegate::os
